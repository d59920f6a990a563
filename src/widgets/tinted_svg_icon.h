#pragma once

// An icon drawn from SVG bytes only when it is first shown: nothing is parsed
// or rendered when the icon is made, each pixmap is rendered at exactly the
// device pixels asked for, and every rendered size and mode is kept for the
// next paint. GUI thread only.

#include <QByteArray>
#include <QIconEngine>
#include <QPixmap>
#include <QSize>
#include <memory>
#include <vector>

class QSvgRenderer;

namespace zorv {

class TintedSvgIconEngine final : public QIconEngine
{
public:
    // `svg` is the finished document (its colours already filled in);
    // `nominal_size` is the icon's size in logical pixels, the one size it
    // reports as available.
    TintedSvgIconEngine(QByteArray svg, QSize nominal_size);
    ~TintedSvgIconEngine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off) override;
    QString key() const override;
    QIconEngine* clone() const override;
    // True when the bytes are no SVG document; the first call parses them
    // (and keeps the parsed document for drawing).
    bool isNull() override;
    void virtual_hook(int id, void* data) override;

private:
    struct CachedPixmap
    {
        QSize device_size;
        QIcon::Mode mode;
        qreal scale;
        QPixmap pixmap;
    };

    TintedSvgIconEngine(const TintedSvgIconEngine& other);

    QSvgRenderer* renderer();
    QPixmap render_normal(const QSize& device_size, qreal scale);
    QPixmap cached(const QSize& device_size, QIcon::Mode mode, qreal scale) const;
    void remember(const QSize& device_size, QIcon::Mode mode, qreal scale, const QPixmap& pixmap);

    QByteArray svg_;
    QSize nominal_size_;
    std::unique_ptr<QSvgRenderer> renderer_;  // parsed on first use
    bool parsed_ = false;
    std::vector<CachedPixmap> cache_;  // oldest first
};

}  // namespace zorv
