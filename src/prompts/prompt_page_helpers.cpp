/*
 * Prepares what the prompt page displays: icons, dates, shortened lines and marked search matches.
 * An icon key goes through a name table to SVG text, which is recoloured by text replacement and
 * wrapped in a cached QIcon for the button helpers. A query is split into terms, the terms form
 * one regular expression, and its matches become ranges that the HTML markup is built from. The
 * icon cache and the last pattern are function statics without a lock, so calls belong on the GUI
 * thread.
 */
#include "prompts/prompt_page_helpers.h"

#include "compat/text_util.h"
#include "widgets/look.h"
#include "widgets/tinted_svg_icon.h"
#include "widgets/ui_texts.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLayout>
#include <QLocale>
#include <QRegularExpression>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// Both star keys name the same drawing; _prompt_icon tells them apart by asking for a fill only
// for star_filled.
const QHash<QString, QString>& lucide_icons()
{
    static const QHash<QString, QString> table = {
        {u"plus"_s, u"plus"_s},
        {u"trash"_s, u"trash-2"_s},
        {u"more"_s, u"ellipsis"_s},
        {u"search"_s, u"search"_s},
        {u"star"_s, u"star"_s},
        {u"star_filled"_s, u"star"_s},
    };
    return table;
}

// Code points of a text, so terms are measured and split in characters.
QList<char32_t> code_points(const QString& text)
{
    QList<char32_t> out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair becomes one entry, so a letter followed by an emoji outside the basic
        // plane is 3 QChars but 2 code points. A lone surrogate is kept as its own value.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            out.append(c.unicode());
        }
    }
    return out;
}

}  // namespace

bool _is_zh(const QString& lang)
{
    return lang.isEmpty() || lang.startsWith(u"zh"_s);
}

bool _is_image_file(const QString& path)
{
    const QString clean = trim_unicode(path);
    if (clean.isEmpty()) {
        return false;
    }
    const QFileInfo info(clean);
    if (!info.isFile()) {
        return false;
    }
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a leading dot (0). "a.b.PNG" passes and yields ".png", as the
    // last dot counts.
    if (dot <= 0) {
        return false;
    }
    const QString suffix = name.mid(dot).toLower();
    return std::any_of(IMAGE_SUFFIXES.begin(), IMAGE_SUFFIXES.end(),
        [&](const char* known) { return suffix == QLatin1StringView(known); });
}

QString prompt_icon_file(const QString& kind)
{
    return lucide_icons().value(kind, u"plus"_s);
}

QByteArray _prompt_icon_svg(const QString& lucide_name, const QColor& color, bool filled)
{
    QFile file(lucide_icon_path(lucide_name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray svg = file.readAll();
    // HexRgb leaves out the alpha, so a translucent colour is drawn opaque. The replacements below
    // match exact text: a file that writes its stroke width another way keeps it.
    const QByteArray hex = color.name(QColor::HexRgb).toLower().toLatin1();
    svg.replace("stroke-width=\"2\"", "stroke-width=\"1.25\"");
    svg.replace("currentColor", hex);
    if (filled) {
        svg.replace("fill=\"none\"", "fill=\"" + hex + "\"");
    }
    return svg;
}

QIcon _prompt_icon(const QString& kind, const QColor& color, int size)
{
    if (size <= 0) {
        return {};
    }
    // Every row shows a star: one icon (and its drawn pixmaps) serves them all.
    static QHash<QString, QIcon> icons;
    // A key looks like "star|#facc15|18". The colour name has no alpha, and neither has the SVG,
    // so colours that differ in alpha alone rightly share an icon.
    const QString key = kind + u'|' + color.name() + u'|' + QString::number(size);
    if (const auto it = icons.constFind(key); it != icons.cend()) {
        return *it;
    }
    QByteArray svg = _prompt_icon_svg(prompt_icon_file(kind), color, kind == u"star_filled"_s);
    // An unreadable icon is not stored, so the next call tries the file again.
    if (svg.isEmpty()) {
        return {};
    }
    // The QIcon takes ownership of the engine, and copies of the icon share it.
    const QIcon icon(new TintedSvgIconEngine(std::move(svg), QSize(size, size)));
    icons.insert(key, icon);
    return icon;
}

void _setup_icon_button(QAbstractButton* button, const QString& kind, const QString& tooltip, int size, int icon_size)
{
    button->setText(QString());
    button->setIcon(_prompt_icon(kind, QColor(PROMPT_ICON_COLOR), icon_size));
    button->setIconSize(QSize(icon_size, icon_size));
    button->setFixedSize(size, size);
    button->setToolTip(tooltip);
    // Without a focus policy a click leaves the keyboard focus where it was, for example in a text
    // field.
    button->setFocusPolicy(Qt::NoFocus);
}

void _setup_favorite_button(QAbstractButton* button, bool favorite, const QString& lang, int size, int icon_size)
{
    button->setText(QString());
    button->setIcon(_prompt_icon(favorite ? u"star_filled"_s : u"star"_s, QColor(PROMPT_STAR_COLOR), icon_size));
    button->setIconSize(QSize(icon_size, icon_size));
    button->setFixedSize(size, size);
    button->setToolTip(
        favorite ? _pick(lang, u"取消收藏"_s, u"Unfavorite"_s) : _pick(lang, u"设为收藏"_s, u"Favorite"_s));
    button->setFocusPolicy(Qt::NoFocus);
    if (auto* tool = qobject_cast<QToolButton*>(button)) {
        tool->setAutoRaise(true);
    }
}

QString _format_updated_at(const QVariant& timestamp_ms, const QString& lang)
{
    bool ok = false;
    const qint64 ms = timestamp_ms.toLongLong(&ok);
    if (!ok || ms <= 0) {
        return {};
    }
    const QLocale locale = language_locale(lang);
    // One QLocale format type would give date and time the same length, so the two patterns are
    // joined by hand.
    const QString pattern = locale.dateFormat(QLocale::ShortFormat) + u' ' + locale.timeFormat(QLocale::LongFormat);
    return locale.toString(QDateTime::fromMSecsSinceEpoch(ms), pattern);
}

QString _version_display_label(const PromptVersion& version)
{
    const QString label = trim_unicode(version.label);
    return label.isEmpty() ? version.id.toUpper() : label;
}

QString _single_line(const QString& text, int limit)
{
    QString out;
    bool in_space = false;
    qsizetype length = 0;  // in code points
    for (const char32_t c : code_points(text)) {
        // White space only sets a flag; the single space is written when the next visible
        // character arrives. That drops leading and trailing runs without a second pass.
        if (is_unicode_space(c)) {
            in_space = true;
            continue;
        }
        if (in_space && !out.isEmpty()) {
            out.append(u' ');
            ++length;
        }
        in_space = false;
        out.append(QStringView(QChar::fromUcs4(c)));
        // Past the limit the line is cut: the rest of a long text is not read.
        if (++length > limit) {
            break;
        }
    }
    if (length <= limit) {
        return out;
    }
    // With limit 5, "abcdefgh" stops being read at "abcdef", is cut to "ab" and returns "ab...". A
    // limit below 3 keeps no text, and a longer line gives just the dots.
    return trim_unicode(cut_code_points(out, std::max(0, limit - 3))) + u"..."_s;
}

QStringList _search_terms(const QString& query)
{
    QStringList pieces;
    QString piece;
    for (const char32_t c : code_points(query)) {
        if (is_unicode_space(c)) {
            if (!piece.isEmpty()) {
                pieces.append(piece);
            }
            piece.clear();
        } else {
            piece.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!piece.isEmpty()) {
        pieces.append(piece);
    }
    // A regular expression takes the first alternative that matches, so longer terms must lead.
    // For "cat category" the order becomes category, cat, and the word "category" is marked whole
    // instead of only its first three letters.
    std::stable_sort(pieces.begin(), pieces.end(),
        [](const QString& a, const QString& b) { return code_point_length(a) > code_point_length(b); });
    QStringList terms;
    QStringList folded;
    for (const QString& term : std::as_const(pieces)) {
        const QString key = case_fold(term);
        if (!folded.contains(key)) {
            folded.append(key);
            terms.append(term);
        }
    }
    return terms;
}

QList<std::pair<int, int>> _highlight_ranges(const QString& text, const QString& query)
{
    QList<std::pair<int, int>> ranges;
    const QStringList terms = _search_terms(query);
    // No terms would give an empty pattern, which matches at every place in the text.
    if (text.isEmpty() || terms.isEmpty()) {
        return ranges;
    }
    QStringList alternatives;
    for (const QString& term : terms) {
        // Terms are literal: without the escape, "c++" would be read as a pattern.
        alternatives.append(QRegularExpression::escape(term));
    }
    // The last query's pattern, reused for every row it marks.
    static QString last_source;
    static QRegularExpression pattern;
    const QString source = alternatives.join(u'|');
    if (source != last_source) {
        last_source = source;
        pattern = QRegularExpression(source, QRegularExpression::CaseInsensitiveOption);
    }
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedLength() > 0) {
            // Offsets count UTF-16 units, not code points, which is what slicing a QString needs.
            ranges.append({int(match.capturedStart()), int(match.capturedLength())});
        }
    }
    return ranges;
}

QString _highlight_html(const QString& text, const QString& query)
{
    static const QString open = u"<span style=\"background:%1;color:%2;border-radius:3px;\">"_s.arg(
        QLatin1StringView(HIGHLIGHT_BACKGROUND), QLatin1StringView(HIGHLIGHT_TEXT));
    QString out;
    qsizetype last = 0;
    for (const auto& [start, length] : _highlight_ranges(text, query)) {
        // Matching runs on the raw text and each piece is escaped afterwards. Escaping first would
        // let the query "amp" match inside "&amp;" and break the entity.
        out += html_escape(QStringView(text).mid(last, start - last));
        out += open + html_escape(QStringView(text).mid(start, length)) + u"</span>"_s;
        last = start + length;
    }
    out += html_escape(QStringView(text).mid(last));
    return out;
}

void _clear_layout(QLayout* layout)
{
    if (!layout) {
        return;
    }
    // takeAt hands the item over, so it is deleted below. That does not delete a widget it wraps,
    // which is why widgets are dealt with separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (widget->objectName() == QLatin1StringView(ADD_VERSION_BUTTON_NAME)) {
                widget->setParent(nullptr);
            } else {
                // Deletion waits for the event loop; hiding keeps the old widget from showing
                // beside its replacement until then.
                widget->hide();
                widget->deleteLater();
            }
        } else if (QLayout* child = item->layout()) {
            // A nested layout is its own item, so it must be emptied before the delete below
            // destroys it.
            _clear_layout(child);
        }
        delete item;
    }
}

}  // namespace zorv
