/*
 * Fits a line of parts to the label's width by trying the full texts, then the short ones, then a
 * cut line. New parts and each resize lead to fit(), which starts again from the stored parts, so
 * a widened label gets its full text back. Widths are measured on plain text, while the label is
 * given escaped HTML built from the same parts.
 */
#include "status_line_label.h"

#include <QFontMetricsF>
#include <QResizeEvent>
#include <cmath>

namespace zorv {

namespace {

const QString SEPARATOR = QStringLiteral(" | ");
constexpr double SPARE = 2.0;  // rich text lays out a little wider than the metrics say
// The link stays only while the text before it keeps this many characters
// and the ellipsis; with less, the whole line gives way.
constexpr qsizetype MIN_KEPT = 8;

}  // namespace

StatusLineLabel::StatusLineLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(false);
    setOpenExternalLinks(true);
}

// The style sits inside each link's HTML, so a change means building the line again. This hands
// set_parts its own member, and assigning a QList to itself is harmless.
void StatusLineLabel::set_link_style(const QString& style)
{
    link_style_ = style;
    set_parts(parts_);
}

void StatusLineLabel::set_parts(const QList<StatusLinePart>& parts)
{
    parts_ = parts;
    // Must be rebuilt before fit(), which shows this string when there is room.
    full_html_ = html_of(parts_);
    updateGeometry();
    fit();
}

QString StatusLineLabel::full_plain_text() const
{
    return plain_of(parts_);
}

QString StatusLineLabel::part_html(const StatusLinePart& part) const
{
    if (part.link.isEmpty())
        return part.text.toHtmlEscaped();
    // One arg() call fills all three places in a single pass, so a "%1" inside a link or text is
    // not taken for a placeholder.
    return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
        .arg(part.link.toHtmlEscaped(), link_style_.toHtmlEscaped(), part.text.toHtmlEscaped());
}

QString StatusLineLabel::html_of(const QList<StatusLinePart>& parts) const
{
    QStringList html;
    for (const StatusLinePart& part : parts)
        html << part_html(part);
    return html.join(SEPARATOR);
}

// The width comes from the full line, not from what is shown. Otherwise a cut label would ask for
// its cut width only and a layout would have no reason to widen it.
QSize StatusLineLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QMargins m = contentsMargins();
    const int width
        = int(std::ceil(metrics.horizontalAdvance(full_plain_text()) + SPARE)) + m.left() + m.right() + 2 * margin();
    return {width, QLabel::sizeHint().height()};
}

QSize StatusLineLabel::minimumSizeHint() const
{
    // Room for a character and the ellipsis; the rest may be cut.
    const QMargins m = contentsMargins();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("M…")) + m.left() + m.right() + 2 * margin();
    return {std::min(sizeHint().width(), least), QLabel::minimumSizeHint().height()};
}

void StatusLineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void StatusLineLabel::fit()
{
    const QFontMetricsF metrics(font());
    const double room = contentsRect().width() - 2 * margin() - SPARE;
    const QString plain = full_plain_text();
    if (metrics.horizontalAdvance(plain) <= room) {
        elided_ = false;
        setToolTip(QString());
        QLabel::setText(full_html_);
        return;
    }
    elided_ = true;
    setToolTip(plain);
    // Works on a copy, so the stored parts keep their full texts for the next resize. The line
    // already counts as elided here, even if the short texts fit.
    QList<StatusLinePart> brief = parts_;
    for (StatusLinePart& part : brief) {
        if (!part.short_text.isEmpty())
            part.text = part.short_text;
    }
    if (metrics.horizontalAdvance(plain_of(brief)) <= room) {
        QLabel::setText(html_of(brief));
        return;
    }
    show_cut(brief, room);
}

QString StatusLineLabel::plain_of(const QList<StatusLinePart>& parts)
{
    QStringList texts;
    for (const StatusLinePart& part : parts)
        texts << part.text;
    return texts.join(SEPARATOR);
}

void StatusLineLabel::show_cut(const QList<StatusLinePart>& parts, double room)
{
    const QFontMetricsF metrics(font());
    // The plain parts before the first link give way; the link and what
    // follows it stay whole while those parts keep a few words.
    qsizetype first_link = 0;
    while (first_link < parts.size() && parts[first_link].link.isEmpty())
        ++first_link;
    // With no link, or with a link in front, there is no plain text ahead of a link to shorten, so
    // the whole line is cut below.
    if (first_link > 0 && first_link < parts.size()) {
        const QList<StatusLinePart> rest = parts.mid(first_link);
        const double kept = metrics.horizontalAdvance(SEPARATOR + plain_of(rest));
        const QString cut = metrics.elidedText(plain_of(parts.first(first_link)), Qt::ElideRight, room - kept);
        // The ellipsis counts as a character, so a cut text needs at least 9: eight kept and the
        // "…".
        if (cut.size() > MIN_KEPT) {
            QLabel::setText(cut.toHtmlEscaped() + SEPARATOR + html_of(rest));
            return;
        }
    }
    // Links turn into plain text here. Cutting comes before escaping, so the ellipsis cannot split
    // a tag or an entity such as &amp;.
    QLabel::setText(metrics.elidedText(plain_of(parts), Qt::ElideRight, room).toHtmlEscaped());
}

}  // namespace zorv
