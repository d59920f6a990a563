/*
 * Decodes image files on a small thread pool and keeps the pixmaps in memory up to a byte limit.
 * lookup() answers from the cache, or starts one job and returns nothing; the job decodes to a
 * QImage and queues deliver() to the cache's own thread, where the pixmap is made, stored and
 * announced by ready. The caller then looks the same picture up again and gets it.
 */
#include "prompts/prompt_image_cache.h"

#include "core/prompt_library/prompt_library_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <algorithm>

namespace zorv {

namespace {

// Bytes of decoded pictures kept: enough for every thumbnail of a large
// library at twice the screen's pixels.
constexpr int CACHE_BYTES = 64 * 1024 * 1024;

}  // namespace

PromptImageCache* PromptImageCache::instance()
{
    // The QPointer turns null when the application object deletes the cache, so no dangling
    // pointer is returned.
    static QPointer<PromptImageCache> cache;
    if (!cache) {
        cache = new PromptImageCache(QCoreApplication::instance());
    }
    return cache;
}

PromptImageCache::PromptImageCache(QObject* parent)
    : QObject(parent)
    , pixmaps_(CACHE_BYTES)
{
    pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    pool_.setExpiryTimeout(2000);
}

PromptImageCache::~PromptImageCache()
{
    // Waiting jobs are dropped and running ones awaited, because their lambdas use this object.
    pool_.clear();
    pool_.waitForDone();
}

void PromptImageCache::wait_for_decodes()
{
    pool_.waitForDone();
    // A finished job has only posted its deliver() call; sending it here puts the picture in the
    // cache before this returns.
    QCoreApplication::sendPostedEvents(this);
}

void PromptImageCache::clear()
{
    pixmaps_.clear();
}

QImage PromptImageCache::decode(const QString& path, const QSize& size, ImageFit fit, qreal ratio)
{
    // What the library would not take in, it does not show either.
    if (QFileInfo(path).size() > MAX_PROMPT_IMAGE_BYTES) {
        return {};
    }
    QImageReader reader(path);
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty() || size.isEmpty()) {
        return {};
    }
    ratio = std::max<qreal>(1.0, ratio);
    QSize logical = size;
    if (fit == ImageFit::Square) {
        const int side = std::min(source.width(), source.height());
        // A 400 x 300 image is clipped to the 300 px square starting at x = 50, y = 0.
        reader.setClipRect(QRect((source.width() - side) / 2, (source.height() - side) / 2, side, side));
    } else {
        logical = source.width() > size.width() || source.height() > size.height()
            ? source.scaled(size, Qt::KeepAspectRatio)
            : source;
    }
    const QSize pixels(std::max(1, qRound(logical.width() * ratio)), std::max(1, qRound(logical.height() * ratio)));
    // A 1200 x 600 image within 600 x 600 becomes 600 x 300 logical, which at ratio 2 is 1200 x
    // 600 pixels: the source size, so it is read unscaled.
    if (fit == ImageFit::Square || pixels != source) {
        reader.setScaledSize(pixels);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    if (image.size() != pixels) {
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

void PromptImageCache::note_decode()
{
    ++decodes_;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ++gui_decodes_;
    }
}

std::optional<QPixmap> PromptImageCache::lookup(const QString& path, const QSize& size, ImageFit fit, qreal ratio)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        return QPixmap();  // a web address, a missing file: nothing to show
    }
    // File time and length are in the key, so an edited file is decoded anew under another key.
    const QString key = QStringLiteral("%1|%2x%3|%4|%5|%6|%7")
                            .arg(info.absoluteFilePath())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(int(fit))
                            .arg(ratio)
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.size());
    if (const QPixmap* known = pixmaps_.object(key)) {
        return *known;
    }
    if (!pending_.contains(key)) {
        pending_.insert(key);
        pool_.start([this, key, path, size, fit, ratio] {
            note_decode();
            const QImage image = decode(path, size, fit, ratio);
            QMetaObject::invokeMethod(
                this, [this, key, path, image] { deliver(key, path, image); }, Qt::QueuedConnection);
        });
    }
    return std::nullopt;
}

void PromptImageCache::deliver(const QString& key, const QString& path, const QImage& image)
{
    pending_.remove(key);
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    const qint64 bytes = qint64(image.sizeInBytes());
    // A failed decode costs 1 and is kept as a null pixmap, so it is not tried again. The upper
    // bound matters because QCache drops an entry dearer than its limit, and each ready would then
    // lead to another decode.
    pixmaps_.insert(key, pixmap, int(std::clamp<qint64>(bytes, 1, CACHE_BYTES)));
    emit ready(path);
}

}  // namespace zorv
