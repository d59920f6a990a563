// Renders the application icon drawing (resources/app/app.svg) into the
// Windows-style icon file resources/app/app.ico, with 32-bit images of
// 16, 24, 32, 48, 64 and 128 pixels. Run from the project's root folder:
//
//     build/tools/make_app_icon [drawing.svg] [output.ico]

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

// Icon files store numbers low byte first whatever the host's order: 32 becomes the bytes 20 00 in
// hexadecimal.
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// One icon image as a bottom-up 32-bit DIB followed by an all-clear AND mask.
QByteArray dib_image(const QImage& source)
{
    // The drawing arrives with premultiplied colours; this conversion restores the straight colour
    // values that are written beside the alpha byte.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    QByteArray out;
    put32(out, 40);
    put32(out, quint32(size));
    // The header's height counts the colour rows and the mask rows together, so a 16 pixel image
    // states 32.
    put32(out, quint32(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Rows go out from the bottom up, as a positive height in the header means.
    for (int y = size - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            const QRgb p = line[x];
            out.append(char(qBlue(p)));
            out.append(char(qGreen(p)));
            out.append(char(qRed(p)));
            out.append(char(qAlpha(p)));
        }
    }
    // The mask has one bit per pixel, with rows padded to 4 bytes: 24 pixels take 4 bytes, 48 take
    // 8.
    const int mask_row = ((size + 31) / 32) * 4;
    out.append(QByteArray(mask_row * size, '\0'));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is created; it lets the tool run without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString svg_path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/app/app.svg");
    const QString ico_path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("resources/app/app.ico");

    QSvgRenderer renderer(svg_path);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "make_app_icon: cannot read %s\n", qPrintable(svg_path));
        return 1;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 128};
    QList<QByteArray> images;
    for (int size : sizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // Painting has to be finished before the image's pixels are read.
        painter.end();
        images << dib_image(image);
    }

    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 6 = 102.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        // The size field is a single byte, in which 0 stands for 256.
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(size >= 256 ? 0 : size));
        out.append('\0');
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(images[i].size()));
        put32(out, offset);
        // The 16 pixel image takes 40 + 1024 + 64 = 1128 bytes, so the next starts at 1230.
        offset += quint32(images[i].size());
    }
    // The order must match the entries, whose offsets were summed in it.
    for (const QByteArray& image : images)
        out.append(image);

    QFile file(ico_path);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "make_app_icon: cannot write %s\n", qPrintable(ico_path));
        return 1;
    }
    std::printf("wrote %s (%lld bytes)\n", qPrintable(ico_path), static_cast<long long>(out.size()));
    return 0;
}
