#include "elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace zorv {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode)
    : ElidedLabel(QString(), parent, mode)
{ }

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(text, parent)
    , mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int ElidedLabel::text_width() const
{
    const int room = contentsRect().width() - 2 * std::max(0, margin());
    return std::max(0, room - std::max(0, indent()));
}

QString ElidedLabel::shown_text() const
{
    return fontMetrics().elidedText(text(), mode_, text_width());
}

bool ElidedLabel::is_elided() const
{
    return shown_text() != text();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis and a character before it; the rest may be cut.
    const QSize full = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("M…")) + m.left() + m.right() + 2 * margin();
    return {std::min(full.width(), least), full.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (!is_elided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, (int(alignment()) & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft,
        palette(), isEnabled(), shown_text(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (is_elided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

}  // namespace zorv
