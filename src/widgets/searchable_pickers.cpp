/*
 * Provides a popup list with a search field, and picker widgets that show the current option and
 * open that popup. open_popup() builds a new popup from options_ each time; its picked signal
 * leads to select_code(), which stores the code, refreshes the display and then emits
 * currentIndexChanged unless muted. The search hides list items instead of removing them, so
 * highlighting and picking have to skip hidden ones. A popup deletes itself when closed, which is
 * why references to it are guarded. The currency picker is the same widget filled with currency
 * options.
 */
#include "searchable_pickers.h"

#include "compositing.h"
#include "core/constants.h"
#include "core/flags.h"
#include "elided_label.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {
namespace {

// The selectors match the object names set in the popup's constructor; a name changed in one place
// has to change in the other.
const char POPUP_STYLESHEET[] = R"QSS(
QFrame#FilterListPopup { background: #1f1f1f; border: 1px solid #2e2e2e; border-radius: 10px; }
QLineEdit#FilterListSearch {
    color: #d0d0cc; background: #252525; border: none; border-radius: 8px; padding: 6px 10px; min-height: 34px;
}
QListWidget#FilterListList { background: #1f1f1f; color: #d4d4d0; border: none; outline: none; }
QListWidget#FilterListList::item { padding: 6px 8px; border-radius: 6px; }
QListWidget#FilterListList::item:selected { background: #3a3a3a; }
QListWidget#FilterListList::item:hover { background: #333333; }
)QSS";

// Shared by the popup's list, the wide picker's icon label and the default currency flags, so that
// icons have one size everywhere.
constexpr QSize PICKER_ICON_SIZE(24, 18);

}  // namespace

// ---- FilterListPopup ---------------------------------------------------------

FilterListPopup::FilterListPopup(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FilterListPopup"));
    setAttribute(Qt::WA_TranslucentBackground);
    // close() therefore also ends the object's life: a popup is filled and shown once, and whoever
    // keeps a pointer to it needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QString::fromLatin1(POPUP_STYLESHEET));
    square_without_compositor(this, QColor(0x1f, 0x1f, 0x1f), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("FilterListSearch"));
    search_->setClearButtonEnabled(true);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("FilterListList"));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSpacing(2);
    list_->setIconSize(PICKER_ICON_SIZE);
    layout->addWidget(search_);
    layout->addWidget(list_, 1);

    connect(search_, &QLineEdit::textChanged, this, &FilterListPopup::apply_filter);
    // An item without a code yields an empty string, for which pick() closes the popup without
    // emitting anything.
    auto on_item = [this](QListWidgetItem* item) {
        const QVariant code = item ? item->data(Qt::UserRole) : QVariant();
        pick(code.isValid() ? code.toString() : QString());
    };
    connect(list_, &QListWidget::itemClicked, this, on_item);
    connect(list_, &QListWidget::itemActivated, this, on_item);
    // Focus stays in the search field while the user moves through the list, so the field's keys
    // are caught here before the line edit handles them.
    search_->installEventFilter(this);
}

FilterListPopup::~FilterListPopup()
{
    // When a popup is deleted while still shown, this class's hideEvent() no longer runs, so the
    // application filter is taken out here.
    if (filtering_app_)
        qApp->removeEventFilter(this);
}

void FilterListPopup::set_search_placeholder(const QString& text)
{
    search_->setPlaceholderText(text);
}

void FilterListPopup::set_entries(const QList<PickerOption>& entries)
{
    list_->clear();
    for (const PickerOption& entry : entries) {
        auto* item = new QListWidgetItem(entry.label, list_);
        if (const QPixmap icon = entry.shown_icon(); !icon.isNull())
            item->setIcon(QIcon(icon));
        item->setData(Qt::UserRole, entry.code);
    }
    search_->clear();
    // clear() emits textChanged only if there was text; the direct call covers a field that was
    // already empty.
    apply_filter(QString());
    // Starts without a highlight, so Enter picks nothing until the user moves to an entry or types
    // a search.
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
}

QStringList FilterListPopup::visible_codes() const
{
    QStringList codes;
    for (int i = 0; i < list_->count(); ++i) {
        if (!list_->item(i)->isHidden())
            codes << list_->item(i)->data(Qt::UserRole).toString();
    }
    return codes;
}

void FilterListPopup::apply_filter(const QString& text)
{
    // Case and outer spaces do not count: " Usd " becomes "usd" and matches an entry by its label
    // or its code. A blank search shows all entries.
    const QString needle = text.trimmed().toLower();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const bool match = needle.isEmpty() || item->text().toLower().contains(needle)
            || item->data(Qt::UserRole).toString().toLower().contains(needle);
        item->setHidden(!match);
    }
    // A highlight the search hides is dropped, so Enter never picks an entry the user cannot see.
    if (const QListWidgetItem* current = list_->currentItem(); current && current->isHidden()) {
        list_->setCurrentItem(nullptr);
        list_->clearSelection();
    }
}

void FilterListPopup::pick(const QString& code)
{
    // Emitted before close(), so the receiver runs while the popup still exists.
    if (!code.isEmpty())
        emit picked(code);
    close();
}

void FilterListPopup::popup_at(const QPoint& anchor_global_top_left, int width, int max_height)
{
    setFixedWidth(std::max(200, width));
    // The list's minimum height follows max_height up to a limit: 300 gives 240, while 340 and
    // more give 280.
    list_->setMinimumHeight(std::min(max_height - 60, 280));
    adjustSize();
    move(anchor_global_top_left);

    // No screen is found when the anchor lies outside all of them; the primary screen then sets
    // the bounds.
    QScreen* screen = QGuiApplication::screenAt(anchor_global_top_left);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        QRect r = geometry();
        // QRect::right() is left + width - 1, hence the + 1: with the area ending at 1919 and a
        // width of 300, left becomes 1620 and the right edge 1919. The bottom edge works the same
        // way.
        if (r.right() > area.right())
            r.moveLeft(std::max(area.left(), area.right() - r.width() + 1));
        if (r.bottom() > area.bottom())
            r.moveTop(std::max(area.top(), area.bottom() - r.height() + 1));
        // Catches an anchor left of or above the area, which the two tests before let through. For
        // a popup larger than the area, the top left corner wins.
        r.moveLeft(std::max(r.left(), area.left()));
        r.moveTop(std::max(r.top(), area.top()));
        move(r.topLeft());
    }
    search_->setFocus(Qt::PopupFocusReason);
    show();
    raise();
    activateWindow();
    // Before show() the focus request could only be remembered; it is repeated now that the window
    // is visible, so that typing goes straight into the search.
    search_->setFocus(Qt::PopupFocusReason);
}

void FilterListPopup::keyPressEvent(QKeyEvent* event)
{
    // Serves an Escape that does not come through the search field, whose own Escape eventFilter()
    // consumes.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void FilterListPopup::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    QPointer<FilterListPopup> self(this);
    // Waits for the next turn of the event loop, so that the event opening the popup is over
    // before presses are watched. The popup may be hidden again by then, and a second show must
    // not install the filter twice.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && !self->filtering_app_) {
            qApp->installEventFilter(self);
            self->filtering_app_ = true;
        }
    });
}

void FilterListPopup::hideEvent(QHideEvent* event)
{
    // filtering_app_ mirrors whether the application filter is installed. That filter sees the
    // events of the whole program, so it stays in place only while the popup is shown.
    if (filtering_app_) {
        qApp->removeEventFilter(this);
        filtering_app_ = false;
    }
    QFrame::hideEvent(event);
}

void FilterListPopup::move_highlight(int step)
{
    const int count = list_->count();
    const QListWidgetItem* current = list_->currentItem();
    // Without a visible highlight the walk starts just outside the list: with five entries, Down
    // starts at -1 and tries 0 first, Up starts at 5 and tries 4.
    int row = current && !current->isHidden() ? list_->row(current) : (step > 0 ? -1 : count);
    // Steps over hidden entries and does not wrap around; with no visible entry left in that
    // direction the highlight stays where it is.
    for (row += step; row >= 0 && row < count; row += step) {
        if (!list_->item(row)->isHidden()) {
            list_->setCurrentRow(row);
            list_->scrollToItem(list_->item(row));
            return;
        }
    }
}

void FilterListPopup::pick_highlighted()
{
    QListWidgetItem* item = list_->currentItem();
    if (!item || item->isHidden()) {
        // Enter without a highlight takes the first match of a search.
        item = nullptr;
        // With a blank search and no highlight, Enter does nothing and the popup stays open, as it
        // does when nothing matches.
        if (!search_->text().trimmed().isEmpty()) {
            for (int i = 0; i < list_->count() && !item; ++i) {
                if (!list_->item(i)->isHidden())
                    item = list_->item(i);
            }
        }
    }
    if (item)
        pick(item->data(Qt::UserRole).toString());
}

bool FilterListPopup::eventFilter(QObject* watched, QEvent* event)
{
    // While the application filter is active, a key for the search field can reach this method
    // twice, once through each filter. Returning true ends the delivery at the first, so one press
    // moves the highlight by one entry.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Down:
            move_highlight(1);
            return true;
        case Qt::Key_Up:
            move_highlight(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pick_highlighted();
            return true;
        default:
            break;
        }
    }
    if (filtering_app_ && event->type() == QEvent::MouseButtonPress) {
        // The press may belong to any widget of the program, so it is compared in global
        // coordinates, which a top-level window's frameGeometry() uses too.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (!frameGeometry().contains(global)) {
            QPointer<FilterListPopup> self(this);
            // Closing waits until the current press has been delivered; the guard covers a popup
            // that is gone by then.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->close();
            });
        }
    }
    return false;  // the press still reaches its target
}

// ---- SearchableOptionPicker ------------------------------------------------------

SearchableOptionPicker::SearchableOptionPicker(bool compact, QWidget* parent, bool compact_open_button)
    : QWidget(parent)
    , compact_(compact)
    , compact_open_button_(compact_open_button)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    open_button_ = new QPushButton(QStringLiteral("▾"), this);
    open_button_->setFocusPolicy(Qt::NoFocus);
    // Only one of the two displays is created, so code that touches them must go by compact_ or
    // test the pointer first.
    if (compact_) {
        // A label longer than the field ends in "…" with the whole label as tooltip.
        compact_display_ = new ElidedLabel(this);
        compact_display_->setObjectName(QStringLiteral("CompactComboDisplay"));
        compact_display_->setCursor(Qt::PointingHandCursor);
        compact_display_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        compact_display_->setMinimumHeight(36);
        compact_display_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A press on the display opens the popup through eventFilter(), so the picker works even
        // when the open button is hidden.
        compact_display_->installEventFilter(this);
        open_button_->setObjectName(QStringLiteral("RowCombo"));
        open_button_->setFixedSize(26, 36);
        open_button_->setToolTip(QString());
        open_button_->setVisible(compact_open_button_);
        layout->addWidget(compact_display_, 1);
    } else {
        icon_label_ = new QLabel(this);
        icon_label_->setFixedSize(PICKER_ICON_SIZE);
        icon_label_->setAlignment(Qt::AlignCenter);
        icon_label_->hide();
        wide_display_ = new QLineEdit(this);
        wide_display_->setObjectName(QStringLiteral("SettingsComboDisplay"));
        wide_display_->setReadOnly(true);
        wide_display_->setCursor(Qt::PointingHandCursor);
        wide_display_->setFocusPolicy(Qt::NoFocus);
        wide_display_->installEventFilter(this);
        open_button_->setObjectName(QStringLiteral("SettingsComboOpen"));
        open_button_->setFixedWidth(32);
        layout->addWidget(icon_label_);
        layout->addWidget(wide_display_, 1);
    }
    layout->addWidget(open_button_);
    connect(open_button_, &QPushButton::clicked, this, &SearchableOptionPicker::open_popup);
}

SearchableOptionPicker::~SearchableOptionPicker()
{
    // The popup is a child of the window, not of the picker, so it would outlive the picker if it
    // were not deleted here.
    if (popup_)
        delete popup_.data();
}

void SearchableOptionPicker::set_options(const QList<PickerOption>& options, const QString& current_code)
{
    options_ = options;
    has_icons_ = std::any_of(options_.cbegin(), options_.cend(), [](const PickerOption& o) { return o.has_icon(); });
    // An unknown code falls back to the first option: "XXX" with the options USD and EUR selects
    // USD. No signal is emitted for this, so a caller that needs the result reads currentData().
    const bool known = std::any_of(
        options_.cbegin(), options_.cend(), [&](const PickerOption& o) { return o.code == current_code; });
    if (known) {
        current_code_ = current_code;
        has_current_ = true;
    } else if (!options_.isEmpty()) {
        current_code_ = options_.first().code;
        has_current_ = true;
    } else {
        current_code_.clear();
        has_current_ = false;
    }
    refresh_display();
}

void SearchableOptionPicker::set_search_placeholder(const QString& text)
{
    search_placeholder_ = text;
}

QVariant SearchableOptionPicker::currentData(int) const
{
    // An invalid variant means that nothing is selected, which differs from a selected code that
    // is empty.
    return has_current_ ? QVariant(current_code_) : QVariant();
}

int SearchableOptionPicker::findData(const QVariant& data) const
{
    if (!data.isValid())
        return -1;
    const QString code = data.toString();
    for (int i = 0; i < options_.size(); ++i) {
        if (options_[i].code == code)
            return i;
    }
    return -1;
}

void SearchableOptionPicker::setCurrentIndex(int index)
{
    // An index out of range is ignored; passing -1 does not clear the selection.
    if (index < 0 || index >= options_.size())
        return;
    select_code(options_[index].code);
}

int SearchableOptionPicker::currentIndex() const
{
    // Also -1 when the current code is not among the options, since select_code() takes any code.
    return has_current_ ? findData(current_code_) : -1;
}

void SearchableOptionPicker::clear()
{
    options_.clear();
    current_code_.clear();
    has_current_ = false;
    has_icons_ = false;
    refresh_display();
}

QString SearchableOptionPicker::label_of(const QString& code) const
{
    for (const PickerOption& o : options_) {
        if (o.code == code)
            return o.label;
    }
    // A code without an option is shown as itself.
    return code;
}

// Mutes currentIndexChanged alone, through muted_, and returns the earlier state so that callers
// can restore it. QObject::blockSignals() is not virtual, so a call through a QObject pointer, as
// QSignalBlocker makes, uses Qt's own blocking instead.
bool SearchableOptionPicker::blockSignals(bool block)
{
    const bool previous = muted_;
    muted_ = block;
    return previous;
}

void SearchableOptionPicker::select_code(const QString& code)
{
    // Picking the current option again emits nothing.
    if (has_current_ && code == current_code_)
        return;
    current_code_ = code;
    has_current_ = true;
    // State and display are brought up to date before the signal, so a slot that reads
    // currentData() gets the new code.
    refresh_display();
    if (!muted_)
        emit currentIndexChanged(std::max(0, findData(code)));
}

void SearchableOptionPicker::refresh_display()
{
    const QString label = has_current_ ? label_of(current_code_) : QString();
    if (compact_) {
        compact_display_->setText(label);
        return;
    }
    wide_display_->setText(label);
    // Shows a long label from its beginning instead of its end.
    wide_display_->setCursorPosition(0);
    // With no icons at all the label is hidden and takes no room. If at least one option has an
    // icon it stays visible, empty if need be, so the text does not shift between options.
    if (!has_icons_) {
        icon_label_->clear();
        icon_label_->hide();
        return;
    }
    icon_label_->show();
    QPixmap icon;
    if (has_current_) {
        for (const PickerOption& o : std::as_const(options_)) {
            if (o.code == current_code_) {
                icon = o.shown_icon();
                break;
            }
        }
    }
    if (icon.isNull()) {
        icon_label_->clear();
        return;
    }
    // Scales in device pixels: at a ratio of 2 the icon is fitted into 48 by 36 pixels and, marked
    // with that ratio, drawn within 24 by 18.
    const qreal dpr = icon.devicePixelRatio() > 0 ? icon.devicePixelRatio() : 1.0;
    QPixmap scaled = icon.scaled(PICKER_ICON_SIZE * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    icon_label_->setPixmap(scaled);
}

void SearchableOptionPicker::open_popup()
{
    if (options_.isEmpty())
        return;
    if (popup_) {
        // Delete the old popup at once: a popup that goes away later would
        // take the new one down with it.
        FilterListPopup* old = popup_;
        popup_ = nullptr;
        delete old;
    }
    auto* popup = new FilterListPopup(window());
    popup_ = popup;
    popup->set_search_placeholder(search_placeholder_);
    popup->set_entries(options_);
    connect(popup, &FilterListPopup::picked, this, [this](const QString& code) {
        // Forgotten before select_code() runs: a slot that reacts to the change by calling
        // open_popup() would otherwise delete this popup while it is still emitting picked.
        popup_ = nullptr;
        select_code(code);
    });
    const QPoint anchor = mapToGlobal(QPoint(0, height()));
    // Opens below the picker's lower left corner and at least 280 wide, so a picker of 150 gets a
    // popup wider than itself.
    popup->popup_at(anchor, std::max(280, width()));
}

bool SearchableOptionPicker::eventFilter(QObject* watched, QEvent* event)
{
    // The display that was not created is null, hence the pointer tests.
    const bool is_display
        = (compact_display_ && watched == compact_display_) || (wide_display_ && watched == wide_display_);
    if (is_display && event->type() == QEvent::MouseButtonPress) {
        open_popup();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- SearchableCurrencyPicker ------------------------------------------------------

QList<PickerOption> SearchableCurrencyPicker::default_currency_options()
{
    QList<PickerOption> options;
    for (const QString& code : currency_codes_for_picker()) {
        QString name;
        // The name is taken in Chinese, else in English, else the code stands in for it, which
        // gives a label such as "USD  USD".
        if (const CurrencyNames* names = find_currency_names(code)) {
            name = names->name(QStringLiteral("zh"));
            if (name.isEmpty())
                name = names->name(QStringLiteral("en"));
        }
        if (name.isEmpty())
            name = code;
        options.append(
            {code, code + QStringLiteral("  ") + name, get_currency_flag_pixmap(code, PICKER_ICON_SIZE, 2.0)});
    }
    return options;
}

SearchableCurrencyPicker::SearchableCurrencyPicker(bool compact, QWidget* parent, bool compact_open_button)
    : SearchableOptionPicker(compact, parent, compact_open_button)
{
    // If USD is not among the options, set_options() selects the first one.
    set_options(default_currency_options(), QStringLiteral("USD"));
}

SearchableCurrencyPicker::SearchableCurrencyPicker(const QList<PickerOption>& options, const QString& current_code,
    bool compact, QWidget* parent, bool compact_open_button)
    : SearchableOptionPicker(compact, parent, compact_open_button)
{
    set_options(options, current_code);
}

}  // namespace zorv
