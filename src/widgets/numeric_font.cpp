/*
 * Builds a font from an ordered family list, created once on first use, and can put it straight on
 * a widget.
 */
#include "numeric_font.h"

#include <QWidget>

namespace zorv {

const QStringList& NUMERIC_FONT_FAMILIES()
{
    static const QStringList families = {
        QStringLiteral("Segoe UI Variable Display"),
        QStringLiteral("Segoe UI"),
        QStringLiteral("Noto Sans"),
        QStringLiteral("DejaVu Sans"),
        QStringLiteral("Noto Sans CJK SC"),
    };
    return families;
}

QFont numeric_font(int point_size, QFont::Weight weight)
{
    QFont font;
    font.setFamilies(NUMERIC_FONT_FAMILIES());
    // QFont::setPointSize() needs a size above zero, so 0 or -3 becomes 1.
    font.setPointSize(point_size > 0 ? point_size : 1);
    font.setWeight(weight);
    return font;
}

void apply_numeric_font(QWidget* widget, int point_size, QFont::Weight weight)
{
    // A null widget is skipped.
    if (widget)
        widget->setFont(numeric_font(point_size, weight));
}

}  // namespace zorv
