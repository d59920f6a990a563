/*
 * Tests how the prompt store turns an image source into the path it keeps. Embedded data addresses
 * and local files are checked and copied into the store's image folder, web addresses are kept as
 * text, and other sources give an empty string. The tests create a TempDataDir before the store,
 * call _store_image, and compare both the returned path and the files found in the folder. The
 * last test follows the same rule through the operations that create, update and delete prompts.
 */
#include "core/prompt_library/prompt_library_store.h"
#include "test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Encodes a red square in memory. Tests call this again to get the expected content, so they rely
// on equal sizes giving equal bytes.
QByteArray png_bytes(int size = 4)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named explicitly because a buffer has no file name from which QImage could
    // derive it.
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray SVG_BYTES
    = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)";

// Lists what is really on disk, so a test can tell a refused image from one that was written but
// not returned.
QStringList stored_files(const PromptLibraryStore& store)
{
    return QDir(store.image_dir()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class PromptImagesTest final : public QObject
{
    Q_OBJECT
private slots:
    void data_addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("extension");  // empty: nothing stored
        QTest::addColumn<QByteArray>("content");
        const QString png64 = QString::fromLatin1(png_bytes().toBase64());
        QTest::newRow("png") << u"data:image/png;base64,"_s + png64 << u".png"_s << png_bytes();
        // The extension follows the declared subtype and not the content: PNG bytes announced as
        // jpeg are stored unchanged under .jpeg.
        QTest::newRow("jpeg subtype, png body") << u"data:image/jpeg;base64,"_s + png64 << u".jpeg"_s << png_bytes();
        QTest::newRow("upper-case subtype") << u"data:image/PNG;base64,"_s + png64 << u".png"_s << png_bytes();
        // The subtype svg+xml is shortened to .svg.
        QTest::newRow("svg") << u"data:image/svg+xml;base64,"_s + QString::fromLatin1(SVG_BYTES.toBase64()) << u".svg"_s
                             << SVG_BYTES;
        // Blanks inside the base64 body are removed before decoding, so a wrapped address gives
        // the same bytes as an unbroken one.
        QTest::newRow("line breaks in the body")
            << u"data:image/png;base64,"_s + png64.left(8) + u"\n "_s + png64.mid(8) << u".png"_s << png_bytes();
        // A subtype that is not a known image type is replaced by .png, so none of its text
        // reaches the file name. The following rows do the same with a dot, an unknown word and an
        // empty subtype.
        QTest::newRow("path in the subtype") << u"data:image/../../evil;base64,"_s + png64 << u".png"_s << png_bytes();
        QTest::newRow("dot in the subtype") << u"data:image/x.sh;base64,"_s + png64 << u".png"_s << png_bytes();
        QTest::newRow("unknown subtype") << u"data:image/exe;base64,"_s + png64 << u".png"_s << png_bytes();
        QTest::newRow("empty subtype") << u"data:image/;base64,"_s + png64 << u".png"_s << png_bytes();
        QTest::newRow("empty body") << u"data:image/png;base64,"_s << QString() << QByteArray();
        QTest::newRow("no comma") << u"data:image/png;base64"_s << QString() << QByteArray();
        // The body is valid base64, but the decoded bytes are not an image, so decoding alone is
        // not enough to be stored.
        QTest::newRow("not an image") << u"data:image/png;base64,"_s
                + QString::fromLatin1(QByteArray("hello world!").toBase64())
                                      << QString() << QByteArray();
        // Base64 comes in groups of four characters; one extra "A" leaves an incomplete group, and
        // the whole body is refused.
        QTest::newRow("wrong padding") << u"data:image/png;base64,"_s + png64 + u"A"_s << QString() << QByteArray();
        // Four characters carry three bytes: 7,340,032 characters decode to 5,505,024 bytes, which
        // is more than 5 MB.
        QTest::newRow("over 5 MB") << u"data:image/png;base64,"_s + QString(7 * 1024 * 1024, u'A') << QString()
                                   << QByteArray();
    }
    void data_addresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, extension);
        QFETCH(QByteArray, content);
        test::TempDataDir data;
        PromptLibraryStore store;
        const QString stored = store._store_image(address);
        if (extension.isEmpty()) {
            QCOMPARE(stored, QString());
            QVERIFY(stored_files(store).isEmpty());
            return;
        }
        QCOMPARE(QFileInfo(stored).absolutePath(), store.image_dir());
        // The pattern ends in a backslash that escapes the dot at the start of the extension
        // column, giving for example ^img_[0-9a-f]{12}\.png$. Extensions in the rows must
        // therefore begin with a dot.
        QVERIFY2(QFileInfo(stored).fileName().contains(QRegularExpression(u"^img_[0-9a-f]{12}\\"_s + extension + u'$')),
            qPrintable(stored));
        QCOMPARE(test::read_file(stored), content);
        // Exactly one file also means that no temporary file was left beside the image.
        QCOMPARE(stored_files(store).size(), 1);
    }

    void local_files()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        QTemporaryDir outside;
        const QString photo = outside.filePath(u"photo.JPG"_s);
        QVERIFY(test::write_file(photo, png_bytes()));
        // Three days back, so the time at which the copy is made cannot be mistaken for a
        // preserved modification time.
        const QDateTime old_time
            = QDateTime::currentDateTime().addDays(-3).addMSecs(-QDateTime::currentMSecsSinceEpoch() % 1000);
        {
            // setFileTime needs an open file, and the enclosing block closes it again before the
            // store reads the photo.
            QFile f(photo);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old_time, QFileDevice::FileModificationTime));
        }
        // The blanks around the path are trimmed before the file is looked up, and the suffix
        // keeps its upper case.
        const QString copy = store._store_image(u"  "_s + photo + u" "_s);
        QVERIFY(copy.endsWith(u".JPG"_s));
        QCOMPARE(QFileInfo(copy).absolutePath(), store.image_dir());
        QCOMPARE(test::read_file(copy), png_bytes());
        QCOMPARE(QFileInfo(copy).lastModified(), old_time);

        // Without an extension the copy is a .png.
        const QString bare = outside.filePath(u"picture"_s);
        QVERIFY(test::write_file(bare, png_bytes()));
        QVERIFY(store._store_image(bare).endsWith(u".png"_s));

        // A file already in the folder is referenced where it lies.
        QCOMPARE(store._store_image(copy), copy);
        // The detour through ".." leads back to the same folder, so the path has to be resolved to
        // be recognised. What is returned is still the text as given.
        const QString relative = store.image_dir() + u"/../prompt_images/"_s + QFileInfo(copy).fileName();
        QCOMPARE(store._store_image(relative), relative);
        // The two files are the copies of photo.JPG and picture; passing a path inside the folder
        // added none.
        QCOMPARE(stored_files(store).size(), 2);
    }

    // The suffix in the test is .png for these rows, so the refusal comes from content or size.
    void refused_local_files_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text file") << QByteArray("not an image at all");
        QTest::newRow("empty file") << QByteArray();
        // A valid image followed by padding beyond the limit.
        QTest::newRow("over 5 MB") << png_bytes() + QByteArray(MAX_PROMPT_IMAGE_BYTES, '\0');
    }
    void refused_local_files()
    {
        QFETCH(QByteArray, content);
        test::TempDataDir data;
        PromptLibraryStore store;
        QTemporaryDir outside;
        const QString source = outside.filePath(u"secret.png"_s);
        QVERIFY(test::write_file(source, content));
        // The check offered to file pickers and drops agrees with the copy rule.
        QVERIFY(!is_storable_prompt_image(source));
        QCOMPARE(store._store_image(source), QString());
        QVERIFY(stored_files(store).isEmpty());
    }

    void storable_image_check()
    {
        QTemporaryDir outside;
        const QString image = outside.filePath(u"photo.jpeg"_s);
        QVERIFY(test::write_file(image, png_bytes()));  // the content decides, not the suffix
        QVERIFY(is_storable_prompt_image(image));
        // A directory exists but is not a file with image content, so it is refused like a missing
        // path.
        QVERIFY(!is_storable_prompt_image(outside.path()));
        QVERIFY(!is_storable_prompt_image(outside.filePath(u"missing.png"_s)));
    }

    void other_sources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("stored");
        // Web addresses are trimmed and returned as they are, so the stored value is a link and
        // not a path in the image folder.
        QTest::newRow("https") << u" https://example.com/a.png "_s << u"https://example.com/a.png"_s;
        QTest::newRow("http") << u"http://example.com/a.png"_s << u"http://example.com/a.png"_s;
        // http and https are kept; this scheme is refused and gives an empty string.
        QTest::newRow("ftp") << u"ftp://example.com/a.png"_s << QString();
        QTest::newRow("missing file") << u"/no/such/file.png"_s << QString();
        QTest::newRow("blank") << u"   "_s << QString();
    }
    void other_sources()
    {
        QFETCH(QString, source);
        QFETCH(QString, stored);
        test::TempDataDir data;
        PromptLibraryStore store;
        QCOMPARE(store._store_image(source), stored);
    }

    void operations_use_the_image_rule()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        QTemporaryDir outside;
        const QString photo = outside.filePath(u"a.png"_s);
        QVERIFY(test::write_file(photo, png_bytes()));

        // A failed image gives the prompt no image.
        PromptItem prompt
            = store.upsert_prompt({.prompt_id = u"p"_s, .text = u"t"_s, .image_source = u"/missing.png"_s});
        QCOMPARE(prompt.image_path, QString());
        QVERIFY(prompt.versions[0].image_paths.isEmpty());

        // Updating with an image replaces all images of v1.
        store.update_prompt_version(u"p"_s, u"v1"_s, std::nullopt, QStringList {u"x"_s, u"y"_s});
        // v1 held the two texts "x" and "y" before this call, so a single path afterwards shows
        // replacement and not appending.
        prompt = store.upsert_prompt({.prompt_id = u"p"_s, .text = u"t"_s, .image_source = photo});
        QCOMPARE(prompt.versions[0].image_paths.size(), 1);
        // The prompt's own image path mirrors the first image of its first version.
        QCOMPARE(prompt.image_path, prompt.versions[0].image_paths[0]);
        QCOMPARE(QFileInfo(prompt.image_path).absolutePath(), store.image_dir());

        // A version keeps the text of a source it could not store.
        const auto updated
            = store.update_prompt_version(u"p"_s, u"v1"_s, std::nullopt, QStringList {photo, u"/missing.png"_s});
        // Here the failed source keeps its place in the list as plain text, whereas upsert_prompt
        // above dropped it.
        QCOMPARE(updated->versions[0].image_paths[1], u"/missing.png"_s);
        // The same photo was copied by the upsert and again by the version update, each time under
        // a new name, which makes two files.
        QCOMPARE(stored_files(store).size(), 2);

        // Files stay when their prompt goes.
        QVERIFY(store.delete_prompt(u"p"_s));
        QCOMPARE(stored_files(store).size(), 2);
    }
};

QTEST_GUILESS_MAIN(PromptImagesTest)
#include "test_prompt_library_images.moc"
