#pragma once

// A one-line status made of parts joined by " | ", some of them links. Where
// the line has less room than it needs, parts with a short form take it
// (a time without its caption); where that is still too long, its plain
// parts end in "…" while a link at its end stays whole as long as there is
// room for it. A line not shown whole has the whole of it as its tooltip.
// Links open in the default browser.

#include <QLabel>
#include <QList>
#include <QString>

namespace zorv {

struct StatusLinePart
{
    QString text;  // as shown, plain
    QString link;  // empty: plain text; else the address the text links to
    QString short_text;  // shown in place of the text where the whole line has no room (empty: none)
};

class StatusLineLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLineLabel(QWidget* parent = nullptr);

    // The style of a link's text (for example "color: #8fb8ff; text-decoration: none;").
    void set_link_style(const QString& style);
    void set_parts(const QList<StatusLinePart>& parts);
    QList<StatusLinePart> parts() const { return parts_; }
    // The whole line as rich text, whatever the room.
    QString full_text() const { return full_html_; }
    // The whole line as plain text.
    QString full_plain_text() const;
    // Whether the line shows cut at its current width.
    bool is_elided() const { return elided_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString part_html(const StatusLinePart& part) const;
    QString html_of(const QList<StatusLinePart>& parts) const;
    static QString plain_of(const QList<StatusLinePart>& parts);
    // Shows `parts` in `room`, cutting the plain ones where they do not fit.
    void show_cut(const QList<StatusLinePart>& parts, double room);
    // Shows what fits the current width.
    void fit();

    QList<StatusLinePart> parts_;
    QString link_style_;
    QString full_html_;
    bool elided_ = false;
};

}  // namespace zorv
