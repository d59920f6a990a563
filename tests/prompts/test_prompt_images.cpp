/*
 * Checks how prompt pictures are scaled, cached and shown large beside their thumbnail, using
 * small files written to a temporary folder. Sizes and crops go straight through the static
 * decode, which gives its result at once. The cache works in steps: a first lookup comes back
 * empty and starts the work, ready announces the end, and a second lookup holds the pixmap.
 * wait_for wraps these steps for the tests that need the result. The preview test uses a real
 * window, because its expected place depends on the screen's free area.
 */
#include "prompt_test_util.h"
#include "prompts/prompt_image_cache.h"
#include "prompts/prompt_image_widgets.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Left half red, right half blue: a centred square crop shows both.
QString write_halves(const QString& path, int width, int height)
{
    // A new QImage holds undefined pixels, so the two rectangles must cover it fully. Giving the
    // right half width - width / 2 leaves no gap at odd widths: 5 splits into 2 and 3.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    painter.end();
    image.save(path, "PNG");
    return path;
}

// Returns the pixmap at once when it is kept, else waits up to five seconds for ready and asks
// again. The first ready ends the wait, whichever picture it is for, so only one request should be
// under way. The result is null when the entry has no picture or the time runs out.
QPixmap wait_for(PromptImageCache& cache, const QString& path, const QSize& size, ImageFit fit)
{
    std::optional<QPixmap> pixmap = cache.lookup(path, size, fit);
    if (!pixmap) {
        QSignalSpy ready(&cache, &PromptImageCache::ready);
        if (ready.wait(5000))
            pixmap = cache.lookup(path, size, fit);
    }
    return pixmap.value_or(QPixmap());
}

}  // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the rows for the one it is
// named after, which then runs once per row.
class PromptImagesTest final : public QObject
{
    Q_OBJECT
private slots:
    void fitted_sizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("limit");
        QTest::addColumn<QSize>("shown");
        // The width decides: 600 / 2000 is 0.3, and 1000 * 0.3 gives 300.
        QTest::newRow("wide, scaled down") << QSize(2000, 1000) << QSize(600, 600) << QSize(600, 300);
        QTest::newRow("small, never enlarged") << QSize(300, 200) << QSize(600, 600) << QSize(300, 200);
        // A 1000 x 500 screen area less 12 px a side leaves 976 x 476.
        QTest::newRow("tall on a low screen")
            << QSize(500, 1000)
            << PromptFullImagePreview::limit_for_area(QRect(0, 0, 1000, 500).adjusted(12, 12, -12, -12))
            << QSize(238, 476);
    }
    void fitted_sizes()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, limit);
        QFETCH(QSize, shown);
        QTemporaryDir dir;
        const QString path = test::write_png(dir.filePath(u"p.png"_s), source.width(), source.height());
        // At a pixel ratio of 1.0 the image's own size equals its size on screen, so it compares
        // directly with the expected one.
        const QImage image = PromptImageCache::decode(path, limit, ImageFit::Within, 1.0);
        QCOMPARE(image.size(), shown);
    }

    void square_thumbnails()
    {
        QTemporaryDir dir;
        const QString wide = write_halves(dir.filePath(u"wide.png"_s), 300, 100);
        // The crop takes x 100 to 199 of the 300 px and scales it by 1.08 to 108. The colour edge
        // at x 150 lands at x 54, so x 5 must be red and x 102 blue. A crop from the left edge
        // would be red throughout.
        const QImage square = PromptImageCache::decode(wide, QSize(54, 54), ImageFit::Square, 2.0);
        QCOMPARE(square.size(), QSize(108, 108));  // drawn at the screen's pixels
        QCOMPARE(square.deviceIndependentSize().toSize(), QSize(54, 54));
        // The centre square of a wide picture holds both halves.
        QVERIFY(qRed(square.pixel(5, 54)) > 200);
        QVERIFY(qBlue(square.pixel(102, 54)) > 200);
        // Small pictures grow to the size.
        const QString tiny = test::write_png(dir.filePath(u"tiny.png"_s), 4, 4);
        QCOMPARE(PromptImageCache::decode(tiny, QSize(17, 17), ImageFit::Square, 1.0).size(), QSize(17, 17));
    }

    void decodes_off_the_gui_thread()
    {
        QTemporaryDir dir;
        PromptImageCache cache;
        const QString path = test::write_png(dir.filePath(u"a.png"_s), 40, 30);
        QVERIFY(!cache.lookup(path, QSize(54, 54), ImageFit::Square).has_value());  // on its way
        const QPixmap pixmap = wait_for(cache, path, QSize(54, 54), ImageFit::Square);
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(54, 54));
        // The two counters tell apart that one decode happened and that it ran on another thread.
        QCOMPARE(cache.decode_count(), 1);
        QCOMPARE(cache.gui_thread_decode_count(), 0);
        // Kept: asked again, nothing is decoded.
        QVERIFY(cache.lookup(path, QSize(54, 54), ImageFit::Square).has_value());
        QCOMPARE(cache.decode_count(), 1);
        // A changed file is decoded again.
        QTest::qWait(20);
        test::write_png(path, 80, 30, Qt::green);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The time is set five seconds ahead so that the change shows even where the file system
        // keeps coarse times. Qt sets file times only on an open file.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        // The old picture must not be handed out for the changed file: this lookup comes back
        // empty and starts the second decode.
        QVERIFY(!cache.lookup(path, QSize(54, 54), ImageFit::Square).has_value());
        wait_for(cache, path, QSize(54, 54), ImageFit::Square);
        QCOMPARE(cache.decode_count(), 2);
    }

    void entries_without_a_picture_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("web address") << u"https://example.com/a.png"_s;
        QTest::newRow("missing file") << u"/no/such/picture.png"_s;
        QTest::newRow("damaged file") << u"damaged.png"_s;
        QTest::newRow("too large") << u"large.png"_s;
    }
    void entries_without_a_picture()
    {
        QFETCH(QString, entry);
        QTemporaryDir dir;
        test::write_file(dir.filePath(u"damaged.png"_s), "\x89PNG broken");
        // A picture followed by padding beyond what the library takes in.
        test::write_file(
            dir.filePath(u"large.png"_s), test::png_bytes(4, 4) + QByteArray(MAX_PROMPT_IMAGE_BYTES, '\0'));
        // Names without a slash stand for files made here in the temporary folder; the others are
        // used as they are.
        const QString path = entry.contains(u'/') ? entry : dir.filePath(entry);
        PromptImageCache cache;
        QVERIFY(wait_for(cache, path, QSize(17, 17), ImageFit::Square).isNull());
    }

    void preview_beside_its_thumbnail()
    {
        QTemporaryDir dir;
        const QString path = test::write_png(dir.filePath(u"big.png"_s), 2000, 1000);
        QWidget window;
        window.resize(200, 100);
        window.move(20, 20);
        auto* anchor = new QLabel(&window);
        anchor->setGeometry(10, 10, 17, 17);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PromptFullImagePreview preview;
        preview.show_image(path, anchor);
        // The picture loads outside this call, so the test polls until the preview appears.
        QTRY_VERIFY(preview.isVisible());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry().adjusted(12, 12, -12, -12);
        const QSize limit = PromptFullImagePreview::limit_for_area(area);
        QCOMPARE(preview.size(), QSize(2000, 1000).scaled(limit, Qt::KeepAspectRatio));
        // 10 px right of the thumbnail, or pushed into the area.
        const QPoint wanted = anchor->mapToGlobal(QPoint(anchor->width() + 10, 0));
        // The wanted place is held between the area's edges. QRect::right() is left + width - 1,
        // so subtracting the preview's width keeps it inside the area.
        QCOMPARE(preview.pos().x(), std::min(std::max(area.left(), wanted.x()), area.right() - preview.width()));
        QCOMPARE(preview.pos().y(), std::min(std::max(area.top(), wanted.y()), area.bottom() - preview.height()));
        QVERIFY(area.contains(preview.geometry()));
        QVERIFY(preview.testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(preview.testAttribute(Qt::WA_ShowWithoutActivating));

        // An entry that does not load shows nothing new.
        preview.hide_preview();
        preview.show_image(u"https://example.com/x.png"_s, anchor);
        // Nothing is expected to happen, so there is no condition to poll for; the event loop gets
        // 50 ms in which a wrong preview could appear.
        QTest::qWait(50);
        QVERIFY(!preview.isVisible());
    }
};

QTEST_MAIN(PromptImagesTest)
#include "test_prompt_images.moc"
