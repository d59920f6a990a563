#pragma once

// Small pieces the prompt library page and its widgets share: the display
// defaults, the two-language test, the page's Lucide icons, icon buttons and
// favourite stars, the image-file test, update times and version labels, the
// search terms with their highlight markup, and emptying a layout. None of
// them holds state or touches the library.

#include "core/prompt_library/prompt_records.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <utility>

class QAbstractButton;
class QLayout;

namespace zorv {

inline constexpr char IMAGE_FILTER[] = "Images (*.png *.jpg *.jpeg *.webp *.gif);;All files (*.*)";
inline constexpr std::array<const char*, 6> IMAGE_SUFFIXES = {".bmp", ".gif", ".jpg", ".png", ".jpeg", ".webp"};
// The favourites tab's id; no stored category has it (nor "all").
inline constexpr char FAVORITES_CATEGORY_ID[] = "__favorites__";
inline constexpr int MAX_FULL_PREVIEW_SIZE = 600;

inline constexpr int PROMPT_PREVIEW_FONT_SIZE_DEFAULT = 13;
inline constexpr int PROMPT_TITLE_FONT_SIZE_DEFAULT = 15;
inline constexpr int PROMPT_EDITOR_FONT_SIZE_DEFAULT = 14;
inline constexpr int PROMPT_EDITOR_LINE_SPACING_DEFAULT = 140;
// The lowest values the page takes; lower ones are raised to these.
inline constexpr int PROMPT_PREVIEW_FONT_SIZE_MIN = 11;
inline constexpr int PROMPT_TITLE_FONT_SIZE_MIN = 12;
inline constexpr int PROMPT_EDITOR_FONT_SIZE_MIN = 10;
inline constexpr int PROMPT_EDITOR_LINE_SPACING_MIN = 100;

// The colour of the page's icons and of the favourite star.
inline constexpr char PROMPT_ICON_COLOR[] = "#d4d4d0";
inline constexpr char PROMPT_STAR_COLOR[] = "#facc15";

// The page speaks Chinese for "zh", "zh_CN", "zh-TW" and the empty code, and
// English for every other language.
bool _is_zh(const QString& lang);
// The Chinese or the English text by language code.
inline QString _pick(const QString& lang, const QString& zh, const QString& en)
{
    return _is_zh(lang) ? zh : en;
}

// An existing regular file whose name ends in one of IMAGE_SUFFIXES (any
// letter case); a name whose only dot starts it has no suffix.
bool _is_image_file(const QString& path);

// The page's icon keys: plus, trash, more, search, star, star_filled (and the
// chevron of CollapseArrowButton). A key not in the table draws plus.
QString prompt_icon_file(const QString& kind);
// The SVG text of a Lucide icon as the page draws it: stroked at 1.25 in
// `color`, and filled with it when `filled`. Empty when the icon is missing.
QByteArray _prompt_icon_svg(const QString& lucide_name, const QColor& color, bool filled = false);
// The icon of a key in `color`, `size` logical pixels square, drawn at the
// device pixels each paint asks for.
QIcon _prompt_icon(const QString& kind, const QColor& color = QColor(PROMPT_ICON_COLOR), int size = 16);

// The button shows only the icon of `kind` at `icon_size`, is a fixed
// `size` square with the tooltip, and takes no focus.
void _setup_icon_button(
    QAbstractButton* button, const QString& kind, const QString& tooltip, int size = 28, int icon_size = 17);
// The favourite star: filled when `favorite`, in the star colour, with the
// tooltip of the state in the page's language.
void _setup_favorite_button(
    QAbstractButton* button, bool favorite, const QString& lang, int size = 30, int icon_size = 18);

// The local date and time of a time stamp in milliseconds, in the short date
// and long time forms of the interface language's locale; empty for 0, a
// negative value or anything that is no number.
QString _format_updated_at(const QVariant& timestamp_ms, const QString& lang);
// The version's label trimmed, else its id in capitals ("v2" -> "V2").
QString _version_display_label(const PromptVersion& version);

// Runs of white space become one space and the ends are trimmed; a result
// longer than `limit` characters keeps its first limit - 3, trimmed on the
// right, followed by "...".
QString _single_line(const QString& text, int limit);

// The query split at white space, longest first (ties in query order),
// repeats under case folding dropped after their first occurrence.
QStringList _search_terms(const QString& query);
// The matches of the search terms in the text, as _highlight_html marks
// them: (start, length), left to right, never overlapping.
QList<std::pair<int, int>> _highlight_ranges(const QString& text, const QString& query);
// The text escaped for HTML with every match of the search terms (literal,
// ignoring case, longest term first at each place, never overlapping) in a
// highlight span.
QString _highlight_html(const QString& text, const QString& query);
inline constexpr char HIGHLIGHT_BACKGROUND[] = "#fde047";
inline constexpr char HIGHLIGHT_TEXT[] = "#201a00";

// Empties a layout from the front: the add-version button is only detached
// (its parent removed) and stays alive, other widgets are deleted later,
// nested layouts are emptied alike, spacers dropped.
void _clear_layout(QLayout* layout);
inline constexpr char ADD_VERSION_BUTTON_NAME[] = "PromptAddVersionButton";

}  // namespace zorv
