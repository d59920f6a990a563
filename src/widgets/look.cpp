/*
 * Holds the application's dark style sheet as one string and turns the program's icon names into
 * paths of SVG files. The two parts do not depend on each other. The style sheet reaches widgets
 * by class, object name and dynamic property, so the names given with setObjectName elsewhere are
 * part of its contract: a renamed widget loses its look without any error. An icon name passes
 * through the table in LUCIDE_ICON_MAP, then lucide_file_name, then lucide_icon_path. Nothing here
 * keeps changing state; the table is built on first use and read from then on.
 */
#include "look.h"

namespace zorv {

// Between rules of equal weight the later one wins, so their order matters. HandleButton first
// gets a 30 px minimum from the shared button rule, and its own rule further down brings that to
// 22 px; moved above the shared rule, it would lose. There the radius of 11 is half of 22, which
// makes the button round. The mainChrome rules outweigh the plain ones by their property test:
// they flatten the title bar's lower corners and the content's upper ones so that the two join.
// Changing such a property on a widget already styled needs a repolish before it shows.
const char WINDOW_STYLESHEET[] = R"QSS(
QMainWindow { background: #1f1f1f; }
QWidget#Root { background: #1f1f1f; border-radius: 10px; }
QFrame#TitleBar, QFrame#RowsCard {
    background: #1f1f1f; border: 1px solid #2a2a2a; border-radius: 10px;
}
QFrame#TitleBar[mainChrome="title"] {
    border-top-left-radius: 10px; border-top-right-radius: 10px;
    border-bottom-left-radius: 0px; border-bottom-right-radius: 0px;
}
QFrame#RowsCard[mainChrome="content"] {
    border-top: none;
    border-top-left-radius: 0px; border-top-right-radius: 0px;
    border-bottom-left-radius: 10px; border-bottom-right-radius: 10px;
}
QWidget#MainContentSurface[mainChrome="content"] {
    background: #1f1f1f; border: 1px solid #2a2a2a; border-top: none;
    border-top-left-radius: 0px; border-top-right-radius: 0px;
    border-bottom-left-radius: 10px; border-bottom-right-radius: 10px;
}
QLabel#WindowTitle, QLabel#SectionTitle { color: #d4d4d0; font-size: 13px; font-weight: 600; }
QLabel#SettingsTitle { color: #d4d4d0; font-size: 16px; font-weight: 700; }
QLabel#SettingsSectionTitle { color: #d4d4d0; font-size: 13px; font-weight: 700; }
QLabel#InfoText, QLabel#DialogText, QLabel#MetaText { color: #9e9e9e; font-size: 11px; }
QLabel#OfflineLabel { color: #777; font-size: 10px; padding-top: 3px; padding-bottom: 3px; }
QLabel#RateMetaLabel { color: #9e9e9e; }
QLabel#AboutLink { color: #a8a8a8; font-size: 13px; padding-top: 4px; }
QLabel#AboutAppMeta { color: #8a8a8a; font-size: 12px; font-weight: 600; padding-top: 4px; }
QPushButton#ToolButton, QPushButton#TitleButton, QPushButton#CloseButton,
QPushButton#HandleButton, QPushButton#DialogButton {
    min-width: 30px; min-height: 30px; border-radius: 10px; border: none;
    color: #d4d4d0; background: #2a2a2a;
}
QPushButton#ToolButton:hover, QPushButton#TitleButton:hover,
QPushButton#HandleButton:hover, QPushButton#DialogButton:hover { background: #343434; }
QPushButton#CloseButton:hover { background: #a33; }
QPushButton#DialogButton { min-width: 72px; padding: 0px 12px; font-size: 11px; font-weight: 600; }
QPushButton#DialogPrimaryButton {
    min-height: 30px; min-width: 88px; padding: 0px 14px; border-radius: 10px; border: none;
    color: #101010; background: rgb(74, 222, 128); font-size: 11px; font-weight: 700;
}
QPushButton#DialogPrimaryButton:hover { background: rgb(96, 231, 145); }
QPushButton#DialogButton:disabled, QPushButton#DialogIconButton:disabled { color: #6c6c6a; background: #242424; }
QPushButton#DialogPrimaryButton:disabled { color: #5d7a66; background: #2b3d31; }
QPushButton#ToolButton:checked { background: #3b4d43; border: 1px solid #5da77b; }
QPushButton#ToolButton:checked:hover { background: #43614f; }
QPushButton#TabIconBtn {
    min-height: 28px; border-radius: 6px; border: 1px solid #34373c;
    color: #d4d4d0; background: #252525; padding: 0px 10px; font-size: 12px; font-weight: 600;
}
QPushButton#TabIconBtn:hover { background: #2f3430; border: 1px solid #3f5f4a; }
QPushButton#TabIconBtn:checked {
    color: #101010; background: rgb(74, 222, 128); border: 1px solid rgb(74, 222, 128);
}
QPushButton#TabIconBtn:checked:hover { background: rgb(96, 231, 145); }
QPushButton#UpdateToolButton {
    min-width: 30px; min-height: 30px; border-radius: 10px; border: 1px solid #31483a;
    color: #d4d4d0; background: #22342a;
}
QPushButton#UpdateToolButton:hover { background: #2f4a3a; border: 1px solid #5da77b; }
QPushButton#DialogIconButton {
    min-width: 34px; max-width: 34px; min-height: 34px; max-height: 34px;
    border-radius: 10px; border: none; color: #d4d4d0; background: #2a2a2a; padding: 0px;
}
QPushButton#DialogIconButton:hover { background: #343434; }
QPushButton#InlineRefreshButton {
    min-width: 22px; max-width: 22px; min-height: 22px; max-height: 22px;
    border-radius: 11px; border: 1px solid #34373c; color: #aeb3bb; background: #1b1d21; padding: 0px;
}
QPushButton#InlineRefreshButton:hover { background: #262930; border: 1px solid #444952; color: #d0d4d8; }
QPushButton#InlineRefreshButton:pressed { background: #30343a; }
QPushButton#HandleButton {
    min-width: 22px; max-width: 22px; min-height: 22px; max-height: 22px;
    border-radius: 11px; color: #8f8f8f; background: #2c2c2c;
}
QPushButton#RemoveButton {
    min-width: 20px; max-width: 20px; min-height: 20px; max-height: 20px;
    border-radius: 5px; border: none; color: #505050; background: transparent;
    font-size: 16px; font-weight: 300; padding: 0px; margin: 0px;
}
QPushButton#RemoveButton:hover { color: #e06060; background: rgba(200, 60, 60, 0.12); }
QPushButton#RowCombo {
    min-width: 26px; max-width: 26px; min-height: 36px; padding: 0px;
    color: #a8a8a8; background: #262626; border: none; border-radius: 8px; font-size: 14px;
}
QPushButton#RowCombo:hover { background: #333; }
QPushButton#DateCalendarButton {
    min-width: 36px; max-width: 36px; min-height: 36px; max-height: 36px;
    border-radius: 10px; border: none; color: #a8a8a8; background: #262626; font-size: 15px; padding: 0px;
}
QPushButton#DateCalendarButton:hover { background: #333; }
QPushButton#SettingsComboOpen {
    min-height: 36px; min-width: 32px; border-radius: 10px; border: none; color: #c8c8c8; background: #2a2a2a;
}
QPushButton#SettingsComboOpen:hover { background: #343434; }
QPushButton#SettingsTabButton {
    color: #d4d4d0; background: #1b1b1b; border: 1px solid #2a2a2a; border-radius: 8px;
    padding: 3px 9px; min-height: 28px; font-size: 12px; font-weight: 500; text-align: center;
}
QPushButton#SettingsTabButton:hover { background: #222326; border: 1px solid #3a3d44; color: #ffffff; }
QPushButton#SettingsTabButton[active="true"] { background: #243229; border: 1px solid #3f8a58; color: #f4fff8; }
QLineEdit {
    color: #d0d0cc; background: #252525; border: none; border-radius: 12px; padding: 0px 12px;
    min-height: 36px; selection-background-color: rgb(74, 222, 128); selection-color: #101010;
}
QLineEdit#SettingsComboDisplay, QLabel#CompactComboDisplay {
    color: #cfcfcf; background: #2a2a2a; border: none; border-radius: 10px; min-height: 36px; padding: 0px 10px;
}
QDateEdit {
    color: #d0d0cc; background: #252525; border: none; border-radius: 12px; padding: 2px 8px; min-height: 36px;
}
QDateEdit::drop-down { width: 26px; subcontrol-position: center right; border: none; }
QCheckBox { color: #d4d4d0; font-size: 12px; spacing: 8px; }
QCheckBox::indicator { width: 16px; height: 16px; border-radius: 5px; border: none; background: #303030; }
QCheckBox::indicator:checked { background: rgb(74, 222, 128); }
QCheckBox:disabled { color: #6c6c6a; }
QCheckBox::indicator:checked:disabled { background: #2f6b45; }
QComboBox {
    color: #cfcfcf; background: #2a2a2a; border: none; border-radius: 10px; min-height: 36px; padding: 0px 10px;
}
QComboBox::drop-down { width: 20px; border: none; }
QComboBox QAbstractItemView {
    background: #1f1f1f; color: #d4d4d0; border: 1px solid #2e2e2e;
    selection-background-color: #3a3a3a; outline: none;
}
QKeySequenceEdit#HotkeyEdit {
    color: #cfcfcf; background: #2a2a2a; border: 1px solid #34373c; border-radius: 10px;
    min-height: 36px; padding: 0px 10px; selection-background-color: #3a3d43;
}
QKeySequenceEdit#HotkeyEdit:focus { background: #303238; border: 1px solid #5a7d68; }
QScrollArea { border: none; background: transparent; }
QScrollArea#RowsScroll > QWidget#qt_scrollarea_viewport,
QScrollArea#RowsScroll > QWidget#qt_scrollarea_viewport > QWidget { background: #1f1f1f; }
QScrollBar:vertical { width: 6px; margin: 2px 0px 2px 0px; background: transparent; }
QScrollBar::handle:vertical { border-radius: 3px; background: #3b3b3b; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar:horizontal { height: 6px; margin: 0px 2px 0px 2px; background: transparent; }
QScrollBar::handle:horizontal { border-radius: 3px; background: #3b3b3b; min-width: 24px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QDialog#SettingsDialog { background: transparent; }
QFrame#DialogCard { background: #1f1f1f; border: 1px solid #2a2a2a; border-radius: 10px; }
QTabWidget#SettingsTabs, QTabWidget#SettingsTabs::pane {
    background: transparent; border: none; margin: 0px; padding: 0px;
}
QTabBar::tab {
    background: #161616; color: #d4d4d0; border: 1px solid #2a2a2a; border-bottom: none;
    padding: 4px 12px; margin-right: 2px;
}
QTabBar::tab:selected { background: #1f1f1f; color: #ffffff; }
QFrame#SettingsTabSelector, QFrame#SettingsTitleTabRow { background: transparent; border: none; }
QFrame#SettingsSubCard { background: transparent; border: none; border-radius: 0px; }
QFrame#SettingsItemRow { background: #232323; border: 1px solid #2c2c2c; border-radius: 12px; }
QLabel#SettingsCityName { color: #d4d4d0; font-size: 12px; font-weight: 600; }
QLabel#SettingsTitleTabLabel { color: #d4d4d0; font-size: 11px; font-weight: 600; }
QCheckBox#SettingsTitleTabCheck { spacing: 0px; padding: 0px; }
QCheckBox#SettingsTitleTabCheck::indicator { width: 14px; height: 14px; border-radius: 4px; background: #323232; }
QCheckBox#SettingsTitleTabCheck::indicator:checked { background: rgb(74, 222, 128); }
QFrame#SettingsSeparator { background: #2a2a2a; min-height: 1px; max-height: 1px; border: none; }
QFrame#AboutUpdateBar { background: #1f1f1f; border: 1px solid #2d2d2d; border-radius: 10px; }
QFrame#ClockRow { background: #222222; border: 1px solid #2e2e2e; border-radius: 14px; }
QLabel#ClockCityName { color: #d8d6d2; font-size: 15px; font-weight: 600; }
QLabel#ClockOffset { color: #787878; font-size: 11px; }
QLabel#ClockHint { color: #c8943a; font-size: 11px; }
QLabel#ClockTime { color: #d8d6d2; font-size: 22px; font-weight: 500; }
QLabel#ClockAmPm { color: #888; font-size: 11px; }
QMenu {
    background: #252525; color: #f4f4f5; border: 1px solid #3a3a3a; border-radius: 8px; padding: 5px;
}
QMenu::item { padding: 7px 14px; border-radius: 6px; }
QMenu::item:selected { background: #343434; }
QMenu::item:disabled { color: #6b6b6b; }
QMenu::separator { height: 1px; background: #3a3a3a; margin: 4px 6px; }
QToolTip { color: #e4e4e0; background: #2a2a2a; border: 1px solid #3a3a3a; padding: 4px 6px; }
QDialog#DatePickerDialog { background: #1f1f1f; }
QCalendarWidget QWidget#qt_calendar_navigationbar { background: #252525; }
QCalendarWidget QToolButton {
    color: #d4d4d0; background: transparent; border: none; border-radius: 6px;
    padding: 4px 8px; font-weight: 600;
}
QCalendarWidget QToolButton:hover { background: #343434; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }
QCalendarWidget QSpinBox {
    color: #d4d4d0; background: #2a2a2a; border: none; border-radius: 6px; padding: 2px 6px;
    selection-background-color: rgb(74, 222, 128); selection-color: #101010;
}
QCalendarWidget QAbstractItemView {
    color: #d4d4d0; background: #1f1f1f; alternate-background-color: #252525; gridline-color: #2e2e2e;
    selection-background-color: rgb(74, 222, 128); selection-color: #101010; outline: none;
}
QCalendarWidget QAbstractItemView:disabled { color: #5c5c5c; }
QDialogButtonBox QPushButton, QFileDialog QPushButton {
    min-width: 72px; min-height: 30px; padding: 0px 12px; border-radius: 10px; border: none;
    color: #d4d4d0; background: #2a2a2a; font-size: 11px; font-weight: 600;
}
QDialogButtonBox QPushButton:hover, QFileDialog QPushButton:hover { background: #343434; }
QDialogButtonBox QPushButton:default, QFileDialog QPushButton:default { color: #101010; background: rgb(74, 222, 128); }
QDialogButtonBox QPushButton:disabled, QFileDialog QPushButton:disabled { color: #6c6c6a; background: #242424; }
QFileDialog { background: #1f1f1f; color: #d4d4d0; }
QFileDialog QLabel { color: #b8b8b4; }
QFileDialog QLineEdit, QFileDialog QComboBox { min-height: 28px; border-radius: 8px; }
QFileDialog QToolButton { color: #d4d4d0; background: #2a2a2a; border: none; border-radius: 6px; padding: 3px; }
QFileDialog QToolButton:hover, QFileDialog QToolButton:checked { background: #3a3a3a; }
QFileDialog QAbstractItemView {
    color: #d4d4d0; background: #181818; alternate-background-color: #1c1c1c; border: 1px solid #2a2a2a;
    selection-background-color: #3b4d43; selection-color: #f4fff8; outline: none;
}
QFileDialog QHeaderView::section { color: #a8a8a4; background: #232323; border: none; padding: 4px 6px; }
QFileDialog QSplitter::handle { background: #2a2a2a; }
)QSS";

// Link colours inside rich-text labels cannot be styled by a Qt style sheet;
// the labels that show links (InfoText #6b9fff, AboutLink #8ab4ff, hover
// #a8c7ff, not underlined) write them into their own rich text.

const QHash<QString, QString>& LUCIDE_ICON_MAP()
{
    // Keys are the names the program uses, values the Lucide file names without ".svg", so "gear"
    // leads to settings.svg. Nothing here checks that a file exists; a misspelled value shows up
    // just as an icon that fails to load. The entries for pin, download and search map to
    // themselves and give what the fallback in lucide_file_name would give anyway. A key listed
    // twice would keep its last value. As a static local, the table is built once, on the first
    // call, and that step is thread-safe.
    static const QHash<QString, QString> map = {
        {QStringLiteral("refresh"), QStringLiteral("refresh-cw")},
        {QStringLiteral("gear"), QStringLiteral("settings")},
        {QStringLiteral("min"), QStringLiteral("minus")},
        {QStringLiteral("max"), QStringLiteral("square")},
        {QStringLiteral("close"), QStringLiteral("x")},
        {QStringLiteral("clock"), QStringLiteral("clock-3")},
        {QStringLiteral("account"), QStringLiteral("user-round")},
        {QStringLiteral("money"), QStringLiteral("arrow-right-left")},
        {QStringLiteral("dashboard"), QStringLiteral("chart-column")},
        {QStringLiteral("prompt"), QStringLiteral("notebook-pen")},
        {QStringLiteral("pin"), QStringLiteral("pin")},
        {QStringLiteral("download"), QStringLiteral("download")},
        {QStringLiteral("search"), QStringLiteral("search")},
    };
    // A reference, so callers share the one table without a copy. It stays valid until statics are
    // destroyed at exit, and being const it can be read from several threads at once. Being
    // reached through a function, the table is also ready for code that runs while other files'
    // globals are still being set up, which a plain global would not promise.
    return map;
}

// Looks the name up once, without following chains: "min" becomes "minus", and a name that is not
// a key, such as "trash-2", comes back unchanged. A Lucide name can therefore be passed directly,
// with no entry in the table. With the present entries a second lookup changes nothing, since a
// value is either no key at all or maps to itself. A new entry whose value is another entry's key
// would end that, and a name resolved twice would then reach the wrong icon.
QString lucide_file_name(const QString& icon_name)
{
    // The second argument is what value returns for a missing key; without it an unknown name
    // would give an empty string, and the path would end in "/.svg". The comparison is
    // case-sensitive, so "Gear" is not found and passes through as "Gear". An empty name comes
    // back empty as well.
    return LUCIDE_ICON_MAP().value(icon_name, icon_name);
}

// Takes either kind of name, since the lookup happens inside: "close" and "x" both end in
// "/x.svg". The path is put together without touching the disk, so a result does not mean that the
// icon is there; a caller learns that when it loads the file.
QString lucide_icon_path(const QString& icon_name)
{
    // The slash is added here, so LUCIDE_ICON_DIR should not end in one, and table values carry no
    // extension, or ".svg" would appear twice. The directory is read as Latin-1, which means that
    // characters outside that set would be garbled. Forward slashes suit Qt's file functions on
    // each platform, so this path needs no native separators, unlike the paths that the
    // damaged-file notice shows to the user.
    return QString::fromLatin1(LUCIDE_ICON_DIR) + QLatin1Char('/') + lucide_file_name(icon_name)
        + QStringLiteral(".svg");
}

}  // namespace zorv
