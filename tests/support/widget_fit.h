#pragma once

// Whether a laid-out window shows all of its content: every visible widget
// lies inside the window's width and is at least as wide as the layouts
// promise it (its minimum width), so no text or button is cut off at the
// right edge or squeezed under another; and every text a widget paints
// itself (a label's, a button's, a card's own painting) lies whole inside
// the widget and the clip it paints with. Where widgets lie inside a scroll
// area that scrolls sideways is left to that scroll area, but what they
// paint is checked; text fields, which scroll their text, and the viewports
// of scroll areas are left out of the text check.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QWidget>
#include <climits>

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

// A text a widget painted: where it lies in the widget's coordinates and the
// part of the widget it was allowed to reach (the widget, within the clip).
struct PaintedText
{
    QString text;
    QRectF box;
    QRectF allowed;
};

// A paint device that draws nothing and notes every text painted on it.
class TextRecorder final : public QPaintDevice
{
public:
    explicit TextRecorder(const QWidget* like)
        : like_(like)
    { }
    ~TextRecorder() override { }
    QPaintEngine* paintEngine() const override { return &engine_; }
    QList<PaintedText> texts;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return like_->width();
        case PdmHeight:
            return like_->height();
        case PdmWidthMM:
            return like_->widthMM();
        case PdmHeightMM:
            return like_->heightMM();
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return like_->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return like_->logicalDpiY();
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        explicit Engine(TextRecorder* owner)
            : QPaintEngine(QPaintEngine::AllFeatures)
            , owner_(owner)
        { }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState&) override { }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
        void drawRects(const QRectF*, int) override { }
        void drawRects(const QRect*, int) override { }
        void drawLines(const QLineF*, int) override { }
        void drawLines(const QLine*, int) override { }
        void drawEllipse(const QRectF&) override { }
        void drawEllipse(const QRect&) override { }
        void drawPoints(const QPointF*, int) override { }
        void drawPoints(const QPoint*, int) override { }
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            const QString text = item.text();
            if (text.trimmed().isEmpty())
                return;
            QPainter* p = painter();
            const QTransform to_device = p->deviceTransform();
            // Its ink, but across only within its advance: a glyph reaching
            // past its own box (the hook of a "J", the tail of a "y") is the
            // font's design, not a cut.
            const QRectF ink = QFontMetricsF(item.font(), owner_).tightBoundingRect(text).translated(at);
            const double left = std::max(ink.left(), at.x());
            const double right = std::min(ink.right(), at.x() + item.width());
            const QRectF box(left, ink.top(), std::max(0.0, right - left), ink.height());
            QRectF allowed(0, 0, owner_->width(), owner_->height());
            if (p->hasClipping())
                allowed &= to_device.mapRect(p->clipBoundingRect());
            owner_->texts.append({text, to_device.mapRect(box), allowed});
        }

    private:
        TextRecorder* owner_;
    };

    const QWidget* like_;
    mutable Engine engine_ {this};
};

// What `widget` paints itself, without its children.
inline QList<PaintedText> painted_texts(QWidget* widget)
{
    TextRecorder recorder(widget);
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    return recorder.texts;
}

inline void collect_cut_texts(QWidget* root, QWidget* w, QStringList& out)
{
    for (QObject* child : w->children()) {
        auto* c = qobject_cast<QWidget*>(child);
        if (!c || c->isWindow() || !c->isVisibleTo(root) || c->width() <= 0 || c->height() <= 0)
            continue;
        const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
        const bool viewport = area && area->viewport() == c;
        if (!viewport && !qobject_cast<QLineEdit*>(c)) {
            for (const PaintedText& painted : painted_texts(c)) {
                // A pixel and a half of rounding or antialiasing is not a cut.
                if (!painted.allowed.adjusted(-1.5, -1.5, 1.5, 1.5).contains(painted.box))
                    out << QStringLiteral("%1 paints \"%2\" at x %3..%4, y %5..%6 in %7..%8, %9..%10")
                               .arg(widget_name(c), painted.text.left(40))
                               .arg(painted.box.left(), 0, 'f', 1)
                               .arg(painted.box.right(), 0, 'f', 1)
                               .arg(painted.box.top(), 0, 'f', 1)
                               .arg(painted.box.bottom(), 0, 'f', 1)
                               .arg(painted.allowed.left(), 0, 'f', 1)
                               .arg(painted.allowed.right(), 0, 'f', 1)
                               .arg(painted.allowed.top(), 0, 'f', 1)
                               .arg(painted.allowed.bottom(), 0, 'f', 1);
            }
        }
        collect_cut_texts(root, c, out);
    }
}

// One line per text that shows only in part; empty when every text is whole.
inline QStringList cut_texts(QWidget* root)
{
    QStringList out;
    collect_cut_texts(root, root, out);
    return out;
}

// One line per widget that does not fit and per text cut; empty when everything fits.
inline QStringList overflowing_widgets(QWidget* root)
{
    QStringList out;
    collect_overflows(root, root, out);
    collect_cut_texts(root, root, out);
    return out;
}

}  // namespace zorv::test
