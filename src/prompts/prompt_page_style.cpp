// The look of the prompt library page, keyed by object name; what it does not
// name comes from the main window's dark sheet.

#include "prompts/prompt_library_page.h"

namespace zorv {

// Selectors match on class and object name, so renaming an object in the code silently drops its
// look. Rules with [hovered="true"] or [active="true"] read dynamic properties, which Qt evaluates
// when a widget is polished: whoever changes such a property must unpolish and polish the widget,
// as the row and the version navigator do. The transparent 1px border of PromptRow holds the room
// its hover border needs, so the contents don't shift under the pointer. Heights exclude the
// border: min and max of 38px with a 1px border give a control 40px high.
const char PROMPT_PAGE_STYLESHEET[] = R"QSS(
QSplitter::handle { background: transparent; width: 6px; }
QSplitter::handle:hover { background: rgba(255, 255, 255, 0.06); border-radius: 3px; }
QFrame#PromptEditorPanel, QFrame#PromptSearchWrap, QFrame#PromptVersionImageBar { background: transparent; border: none; }
QListWidget#PromptCategoryTabs, QListWidget#PromptCategoryTabs:focus {
    background: transparent; color: #d8d6d2; border: none; outline: none; padding: 0px;
    selection-background-color: transparent; selection-color: #ffffff;
}
QListWidget#PromptCategoryTabs::item {
    color: #b9b9b5; background: #202020; padding: 7px 13px; border: 1px solid #2d2d2d; border-radius: 8px; outline: none;
}
QListWidget#PromptCategoryTabs::item:hover:!selected { background: #292b30; color: #f2f0ea; border: 1px solid #3a3d44; }
QListWidget#PromptCategoryTabs::item:selected, QListWidget#PromptCategoryTabs::item:selected:active,
QListWidget#PromptCategoryTabs::item:selected:!active, QListWidget#PromptCategoryTabs::item:selected:hover {
    background: #243229; color: #f4fff8; border: 1px solid #3f8a58;
}
QListView#PromptList {
    background: #1f1f1f; color: #d8d6d2; border: 1px solid #2c2c2c; border-radius: 10px; outline: none; padding: 5px;
}
QListView#PromptList::item { padding: 0px; border: none; border-radius: 8px; }
QListView#PromptList::item:selected { background: #303238; color: #ffffff; }
QListView#PromptList::item:hover:!selected { background: #292b30; }
QWidget#PromptRow { background: transparent; border: 1px solid transparent; border-radius: 8px; }
QWidget#PromptRow[hovered="true"] { background: #2a2c31; border: 1px solid #3a3d44; }
QPushButton#PromptIconButton { background: #242424; border: 1px solid #303236; border-radius: 6px; }
QPushButton#PromptIconButton:hover { background: #2c2f34; border: 1px solid #424750; }
QPushButton#PromptIconButton:checked { background: #332f20; border: 1px solid #8a6b1c; }
QPushButton#PromptChevronButton { background: #242424; border: 1px solid #303236; border-radius: 6px; }
QPushButton#PromptChevronButton:hover { background: #2c2f34; border: 1px solid #424750; }
QPushButton#PromptAddPromptButton, QPushButton#PromptAddVersionButton {
    color: #d8d6d2; background: #242424; border: 1px solid #34383e; border-radius: 8px; padding: 0px 12px;
    min-height: 38px; max-height: 38px; font-weight: 600;
}
QPushButton#PromptAddPromptButton:hover, QPushButton#PromptAddVersionButton:hover {
    background: #2b2d32; border: 1px solid #4ade80; color: #ffffff;
}
QPushButton#PromptAddPromptButton:disabled, QPushButton#PromptAddVersionButton:disabled {
    color: #686868; background: #1f1f1f; border: 1px solid #2a2a2a;
}
QLineEdit#PromptSearchInput {
    color: #f3f1eb; background: #202020; border: 1px solid #34383e; border-radius: 8px; padding: 0px 10px;
    min-height: 38px; max-height: 38px;
}
QLineEdit#PromptSearchInput:focus { border: 1px solid #facc15; background: #24262a; }
QLineEdit#PromptEditorTitle {
    color: #f4f2ec; background: transparent; border: none; border-bottom: 1px solid transparent; border-radius: 0px;
    padding: 6px 2px; min-height: 28px;
}
QLineEdit#PromptEditorTitle:hover { border-bottom: 1px solid #3a3d44; }
QLineEdit#PromptEditorTitle:focus { border-bottom: 1px solid #4ade80; }
QWidget#PromptSummaryTitle { color: #f2f0ea; }
QWidget#PromptSummaryMeta { color: #8c8c8c; }
QLineEdit#PromptRowTitleEditor {
    color: #ffffff; background: #1e1f23; border: 1px solid #4ade80; border-radius: 6px; padding: 3px 6px;
    min-height: 22px;
}
QLabel#PromptThumb { color: #8c8c8c; background: #1f1f1f; border: 1px solid #2f3338; border-radius: 7px; font-size: 10px; }
QToolButton#PromptRowFavoriteButton, QToolButton#PromptRowFavoriteButton:hover,
QToolButton#PromptRowFavoriteButton:pressed { background: transparent; border: none; padding: 0px; margin: 0px; }
QLabel#PromptVersionInlineThumb { background: #1f1f1f; border: 1px solid #34383e; border-radius: 4px; }
QLabel#PromptVersionInlineThumb:hover { border: 1px solid #4a4f58; }
QPushButton#PromptInlineImageAddButton {
    color: #d0d0cc; background: #202020; border: 1px solid #34383e; border-radius: 4px; font-weight: 600;
}
QPushButton#PromptInlineImageAddButton:hover { color: #ffffff; background: #282a2f; border: 1px solid #4a4f58; }
QFrame#PromptVersionBlock {
    background: transparent; border: none; border-top: 1px solid #2a2a2a; border-radius: 0px;
}
QFrame#PromptVersionBlock[hovered="true"] { background: rgba(255, 255, 255, 0.02); }
QLineEdit#PromptVersionName {
    color: #f2f0ea; background: transparent; border: none; font-weight: 600; padding: 1px 2px;
    min-height: 22px; max-height: 24px;
}
QTextEdit#PromptVersionText {
    color: #d0d0cc; background: transparent; border: none; border-radius: 0px; padding: 6px 4px;
    selection-color: #101010; selection-background-color: rgb(74, 222, 128);
}
QLabel#PromptVersionUpdatedAt { color: #7c7c7c; background: rgba(37, 37, 37, 210); border: none; font-size: 10px; }
QFrame#PromptVersionNav { background: #1f1f1f; border: 1px solid #2f3338; border-radius: 8px; }
QPushButton#PromptVersionNavButton {
    color: #b9b9b5; background: transparent; border: none; border-radius: 6px; padding: 3px 4px; font-size: 11px;
    text-align: center;
}
QPushButton#PromptVersionNavButton:hover { background: #2b2d32; color: #ffffff; }
QPushButton#PromptVersionNavButton[active="true"] { background: #303238; color: #ffffff; }
QLabel#PromptCopyToast {
    color: #ffffff; background: #ec4899; border: 1px solid #f472b6; border-radius: 10px; padding: 8px 18px; font-weight: 700;
}
QScrollArea#PromptVersionsScroll, QScrollArea#PromptVersionsScroll > QWidget > QWidget { background: transparent; }
)QSS";

}  // namespace zorv
