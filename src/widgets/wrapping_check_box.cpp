/*
 * Measures, lays out and paints a check box whose label wraps in the column to the right of the
 * indicator. text_left() gives the left edge of that column, and the size hint, the height
 * calculation and the painting all build on it, so that the measured room matches the drawn text.
 * The constructor's size policy makes layouts ask heightForWidth() for the height at a given
 * width.
 */
#include "wrapping_check_box.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

namespace zorv {

namespace {

// Used both to measure and to draw, so the text breaks at the same words in both.
constexpr int TEXT_FLAGS = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

}  // namespace

WrappingCheckBox::WrappingCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect WrappingCheckBox::indicator_rect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, std::max(width(), 1), height());
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
}

int WrappingCheckBox::text_left() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
    const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    return indicator + spacing;
}

QRect WrappingCheckBox::text_rect(int width) const
{
    const int left = text_left();
    // The height of 100000 leaves the text free to grow downwards, so only the width decides the
    // breaks.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - left), 100000), TEXT_FLAGS, text());
    return {left, 0, bounds.width(), bounds.height()};
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    // The indicator and the longest word; the rest wraps.
    int longest = 0;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longest = std::max(longest, fontMetrics().horizontalAdvance(word));
    // The cap of eight M widths keeps one very long word from forcing the box wide.
    return {text_left() + std::min(longest, fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMM"))),
        QCheckBox::minimumSizeHint().height()};
}

int WrappingCheckBox::heightForWidth(int width) const
{
    const int line = QCheckBox::sizeHint().height();
    // The one-line height minus the font height is the padding: with 22 and 16, a text 48 high
    // needs 54.
    return std::max(line, text_rect(width).height() + (line - fontMetrics().height()));
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    // The indicator as the style draws it, then the text wrapped in the room beside it.
    QStyleOptionButton indicator = option;
    indicator.rect = indicator_rect();
    // Centres the indicator on a one-line height at the top, not on the whole box: a 16-pixel
    // indicator in a 22-pixel line starts at 3.
    indicator.rect.moveTop(
        std::max(0, (std::min(height(), QCheckBox::sizeHint().height()) - indicator.rect.height()) / 2));
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, &painter, this);
    const QRect area(text_left(), 0, width() - text_left(), height());
    style()->drawItemText(&painter, area, TEXT_FLAGS, palette(), isEnabled(), text(), foregroundRole());
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const
{
    // Clicks on wrapped lines and on empty room count too.
    return rect().contains(pos);
}

}  // namespace zorv
