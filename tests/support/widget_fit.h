#pragma once

// Whether a laid-out window shows all of its content: every visible widget
// lies inside the window's width and is at least as wide as the layouts
// promise it (its minimum width), so no text or button is cut off at the
// right edge or squeezed under another. Widgets inside a scroll area that
// scrolls sideways are left to that scroll area.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QWidget>

namespace zorv::test {

// The width a layout must give a widget (what Qt's layouts honour).
inline int layout_min_width(const QWidget* w);

// The width a widget needs to show its content: for a label or a button its
// text (a label that wraps or elides says so in its minimumSizeHint), else
// what the layouts honour.
inline int needed_width(const QWidget* w)
{
    const int least = layout_min_width(w);
    const bool fixed = w->minimumWidth() == w->maximumWidth();  // an icon button sized on purpose
    if (!fixed && (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)))
        return std::max(least, w->minimumSizeHint().width());
    return least;
}

inline int layout_min_width(const QWidget* w)
{
    const QSizePolicy policy = w->sizePolicy();
    if (policy.horizontalPolicy() == QSizePolicy::Ignored)
        return w->minimumWidth();
    if (w->minimumWidth() > 0)
        return w->minimumWidth();
    const int hint
        = (policy.horizontalPolicy() & QSizePolicy::ShrinkFlag) ? w->minimumSizeHint().width() : w->sizeHint().width();
    return std::max(0, hint);
}

inline QString widget_name(const QWidget* w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    return name;
}

inline QString shown_text(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text().left(40);
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text().left(40);
    return {};
}

inline bool scrolls_sideways(const QWidget* w)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
    return area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

inline void collect_overflows(const QWidget* root, const QWidget* w, QStringList& out)
{
    for (const QObject* child : w->children()) {
        const auto* c = qobject_cast<const QWidget*>(child);
        if (!c || c->isWindow() || !c->isVisibleTo(root) || c->width() <= 0)
            continue;
        const QRect in_root(c->mapTo(root, QPoint(0, 0)), c->size());
        if (in_root.left() < 0 || in_root.right() >= root->width())
            out << QStringLiteral("%1 reaches x %2..%3 of %4")
                       .arg(widget_name(c))
                       .arg(in_root.left())
                       .arg(in_root.right())
                       .arg(root->width());
        else if (c->width() < needed_width(c))
            out << QStringLiteral("%1 \"%2\" is %3 wide, needs %4")
                       .arg(widget_name(c), shown_text(c))
                       .arg(c->width())
                       .arg(needed_width(c));
        if (!scrolls_sideways(c))
            collect_overflows(root, c, out);
    }
}

// One line per widget that does not fit; empty when everything fits.
inline QStringList overflowing_widgets(const QWidget* root)
{
    QStringList out;
    collect_overflows(root, root, out);
    return out;
}

}  // namespace zorv::test
