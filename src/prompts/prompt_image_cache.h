#pragma once

// Pictures of the prompt page (row thumbnails, the version bars' small
// squares, the full-size preview), decoded at the size they are shown at on
// worker threads and kept by path, size and file time, so the page never
// decodes an image file on the GUI thread and shows each one once decoded.

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <optional>

namespace zorv {

enum class ImageFit {
    // The centred square of the image scaled to the size (small images grow).
    Square,
    // The whole image within the size, keeping its shape, never enlarged.
    Within,
};

class PromptImageCache final : public QObject
{
    Q_OBJECT

public:
    // The page's one cache; lives as long as the application.
    static PromptImageCache* instance();

    explicit PromptImageCache(QObject* parent = nullptr);
    ~PromptImageCache() override;

    // The picture of `path` at `size` logical pixels for a screen of `ratio`,
    // when it is known: a null pixmap for a path that is no readable image.
    // Otherwise nothing, and the decode is started; `ready` follows.
    std::optional<QPixmap> lookup(const QString& path, const QSize& size, ImageFit fit, qreal ratio = 1.0);

    // Decodes done, and how many of them ran on the GUI thread (none by design).
    int decode_count() const { return decodes_.load(); }
    int gui_thread_decode_count() const { return gui_decodes_.load(); }
    // Waits for the decodes under way (tests and benchmarks).
    void wait_for_decodes();
    void clear();

    // The decode itself, as the workers run it.
    static QImage decode(const QString& path, const QSize& size, ImageFit fit, qreal ratio);

signals:
    void ready(const QString& path);

private:
    void deliver(const QString& key, const QString& path, const QImage& image);
    void note_decode();

    QThreadPool pool_;
    QCache<QString, QPixmap> pixmaps_;
    QSet<QString> pending_;
    std::atomic<int> decodes_ {0};
    std::atomic<int> gui_decodes_ {0};
};

}  // namespace zorv
