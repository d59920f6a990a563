// The cloud sync payload: what an upload carries (and never carries), and
// what applying an answer writes into the data folder, the image folder and
// the prompt library.

#include "assistant/provider_config.h"
#include "assistant/provider_jobs.h"
#include "compat/json_text.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/prompt_library/prompt_library_store.h"
#include "fake_account_service.h"
#include "fake_chat_provider.h"
#include "fake_protector.h"
#include "shell/account/account_client.h"
#include "shell/account/account_store.h"
#include "shell/account/cloud_sync.h"
#include "test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zorv;
using namespace zorv::test;
using namespace Qt::StringLiterals;

namespace {

// Encodes a plain square in memory. The same colour and size give the same bytes within a run, so
// tests can compare a file with a fresh call, while another colour gives other bytes and stands
// for another image.
QByteArray png_bytes(QColor color = Qt::red, int size = 4)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one entry of the image member. A null filename leaves the "filename" member out
// altogether, while an empty one is written as "". The restore tests need both forms, so the check
// is isNull and not isEmpty.
Json image_info(const QString& filename, const QByteArray& bytes)
{
    Json info = Json::object();
    if (!filename.isNull())
        info["filename"] = to_std(filename);
    info["mime"] = "image/png";
    info["data"] = bytes.toBase64().toStdString();
    return info;
}

// A value that is not a string gives a null QString instead of an exception, so a wrong type shows
// up as a failed comparison against the expected text.
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Returns the names in the order the object iterates them. Json keeps members in the order they
// were added, so comparing this list checks the order of the payload as well as its content.
QStringList keys_of(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// A library of one prompt, "prompt_a1", with one version "v1" whose images
// are `version_images`, and `image_path` as its own image.
Json library(const QString& image_path, const QStringList& version_images)
{
    // The paths are stored as plain text and nothing looks at the disk here, so a test can name
    // web addresses, missing files and folders.
    Json paths = Json::array();
    for (const QString& path : version_images)
        paths.push_back(to_std(path));
    Json version = Json::object();
    version["id"] = "v1";
    version["label"] = "V1";
    version["text"] = "hello";
    version["image_paths"] = paths;
    Json prompt = Json::object();
    prompt["id"] = "prompt_a1";
    prompt["title"] = "T";
    prompt["text"] = "hello";
    prompt["image_path"] = to_std(image_path);
    prompt["versions"] = Json::array({version});
    Json lib = Json::object();
    lib["version"] = 1;
    lib["categories"] = Json::array();
    lib["prompts"] = Json::array({prompt});
    return lib;
}

// Both places that hold a key are filled: the fixed member and a custom provider row. Both values
// contain "secret" so that one search finds either, and the row's address is there to show that
// the rest of the row is still uploaded.
const QByteArray DASHBOARD_WITH_KEYS = "{\"ai_chat\": {\"openrouter_api_key\": \"sk-or-secret\", "
                                       "\"custom_providers\": [{\"name\": \"Mine\", \"api_key\": "
                                       "\"sk-mine-secret\", \"api_url\": \"https://x\"}]}, \"servers\": []}";
// The first row can be recognised by its provider_id and the second by its name alone, which are
// the two ways an incoming row finds its key here.
const QByteArray LOCAL_SEALED_KEYS = "{\"ai_chat\": {\"openrouter_api_key\": \"sealed-or\", \"custom_providers\": "
                                     "[{\"provider_id\": \"p1\", \"name\": \"A\", \"api_key\": \"sealed-1\"}, "
                                     "{\"name\": \"B\", \"api_key\": \"sealed-2\"}]}}";
// The answer's side of LOCAL_SEALED_KEYS. Row p1 matches by id although its name changed, row B
// matches by name and brings no key, and row New has no partner on this machine. Every key it
// carries reads "plain-remote", so one that slipped through would be seen.
const QByteArray REMOTE_DASHBOARD
    = "{\"ai_chat\": {\"openrouter_api_key\": \"plain-remote\", \"custom_providers\": [{\"provider_id\": "
      "\"p1\", \"name\": \"Renamed\", \"api_key\": \"plain-remote\"}, {\"name\": \"B\"}, {\"name\": "
      "\"New\", \"api_key\": \"plain-remote\"}]}, \"x\": 1}";

// Members compared whatever their order.
nlohmann::json unordered(const Json& value)
{
    // Writing the value out and parsing it into the default nlohmann::json puts it in an object
    // sorted by name, which drops the insertion order that Json keeps.
    return nlohmann::json::parse(value.dump());
}

// Asks one provider for its model list, as the assistant's refresh does.
void list_models(const ProviderConfig& provider)
{
    // The job is not deleted here. The wait relies on the job deleting itself once it is done, at
    // which point the QPointer turns null. Waiting for that, up to 20 seconds, means the request
    // is over before the caller counts what the servers received.
    auto* job = new ProviderModelsThread(provider);
    QPointer<ProviderModelsThread> alive(job);
    job->start();
    QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 20000));
}

}  // namespace

// Runs the sync payload code against real files in a temporary data folder. Qt Test calls init and
// cleanup around every test function, and around every row of a data-driven one, so no test sees
// another's files. A function whose name ends in _data fills the table for the function of the
// same name. The tests follow a sync in order: building the upload, restoring images from an
// answer, then applying a whole answer.
class CloudSyncTest final : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init can make a new folder for each test and cleanup can drop it
    // while the test object lives on.
    std::unique_ptr<TempDataDir> data_;
    std::unique_ptr<ScopedProtector<FakeProtector>> protector_;

    // The image folder inside the temporary data folder. This gives its path and does not create
    // it, so tests that restore straight into it make the folder first.
    QString images() const { return data_->file(u"prompt_images"_s); }
    QString image(const QString& name) const { return QDir(images()).filePath(name); }
    void put_image(const QString& name, const QByteArray& bytes) const
    {
        // mkpath also succeeds when the folder already exists, so this can be called for one image
        // after another.
        QDir().mkpath(images());
        QVERIFY(write_file(image(name), bytes));
    }

private slots:
    void init()
    {
        data_ = std::make_unique<TempDataDir>();
        protector_ = std::make_unique<ScopedProtector<FakeProtector>>();
    }
    void cleanup()
    {
        // Torn down in the reverse of the order in init, so the protector goes while the data
        // folder is still there.
        protector_.reset();
        data_.reset();
    }

    // ---- Upload

    void the_payload_carries_the_files_and_the_library()
    {
        QVERIFY(write_file(data_->file(u"ui_state.json"_s), R"({"decimal_places": 3})"));
        // A dashboard file that cannot be parsed must not stop the upload or lose its member: it
        // is sent as an empty object, checked below.
        QVERIFY(write_file(data_->file(u"dashboard.json"_s), "not json"));
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"A"_s, .text = u"a"_s});
        const Json payload = build_sync_payload(&store);
        // Compares the order of the members too, not just which ones are present.
        QCOMPARE(keys_of(payload),
            QStringList({u"schema_version"_s, u"ui_state"_s, u"dashboard"_s, u"prompts"_s, u"prompt_images"_s}));
        QCOMPARE(payload["schema_version"].get<int>(), 1);
        QCOMPARE(payload["ui_state"]["decimal_places"].get<int>(), 3);
        QVERIFY(payload["dashboard"] == Json::object());
        QCOMPARE(int(payload["prompts"]["prompts"].size()), 1);
        // With no images the member is an empty object and is not left out.
        QVERIFY(payload["prompt_images"] == Json::object());
    }

    void images_go_under_their_keys()
    {
        for (int i = 0; i < 7; ++i)
            put_image(u"i%1.png"_s.arg(i), png_bytes(QColor(i * 30, 0, 0)));
        // The list places become 0 the web address, 1 i1, 2 the missing file, 3 i2, 4 i3, and 5 to
        // 7 i4 to i6. The number in a key is the place in this list, so entries that are passed
        // over leave gaps and later ones are not renumbered.
        QStringList version_images {u"https://example.com/web.png"_s, image(u"i1.png"_s), u"/missing/x.png"_s};
        for (int i = 2; i < 7; ++i)
            version_images << image(u"i%1.png"_s.arg(i));
        // The prompt's own path has spaces around it, and the image is still expected under the
        // bare prompt id, so the path is trimmed before use.
        const Json lib = library(u"  "_s + image(u"i0.png"_s) + u" "_s, version_images);
        const Json images_payload = _prompt_images_payload(lib, images());
        // Places 0 and 2 have no file to send, which gives ::1, ::3 and ::4. The images at places
        // 5 to 7 exist but are beyond what one version may send.
        QCOMPARE(keys_of(images_payload),
            QStringList({u"prompt_a1"_s, u"prompt_a1::v1::1"_s, u"prompt_a1::v1::3"_s, u"prompt_a1::v1::4"_s}));
        const Json& first = images_payload["prompt_a1"];
        QCOMPARE(keys_of(first), QStringList({u"filename"_s, u"mime"_s, u"data"_s}));
        QCOMPARE(text_of(first["filename"]), u"i0.png"_s);
        QCOMPARE(text_of(first["mime"]), u"image/png"_s);
        QCOMPARE(QByteArray::fromBase64(text_of(first["data"]).toLatin1()), png_bytes(QColor(0, 0, 0)));
        // Place 4 holds i3.png, which shows that the key follows the place in the list and not the
        // number in the file name.
        QCOMPARE(text_of(images_payload["prompt_a1::v1::4"]["filename"]), u"i3.png"_s);
    }

    void the_size_limit_is_inclusive()
    {
        // The content is filler and not a PNG. The upload takes it all the same, so on this side
        // the size decides and the bytes are not decoded.
        put_image(u"exact.png"_s, QByteArray(MAX_SYNC_IMAGE_BYTES, 'x'));
        put_image(u"over.png"_s, QByteArray(MAX_SYNC_IMAGE_BYTES + 1, 'x'));
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"A"_s, .text = u"a"_s});
        // The paths are put straight into the stored version that upsert_prompt made, then saved,
        // so that the payload is built from a library that names both files.
        store.prompts.first().versions.first().image_paths = {image(u"exact.png"_s), image(u"over.png"_s)};
        store.save();
        const Json payload = build_sync_payload(&store);
        const QString pid = store.prompts.first().id;
        const QString vid = store.prompts.first().versions.first().id;
        // The file of exactly MAX_SYNC_IMAGE_BYTES goes, at place 0, and the one a single byte
        // larger is left out.
        QCOMPARE(keys_of(payload["prompt_images"]), QStringList({pid + u"::"_s + vid + u"::0"_s}));
        // Leaving an image out of the upload does not touch the library text: both paths are still
        // listed there.
        QCOMPARE(int(payload["prompts"]["prompts"][0]["versions"][0]["image_paths"].size()), 2);
    }

    // The upload's body is the payload's one-line text, byte for byte,
    // also with names that need escaping, an image named twice, one that is
    // too large and none at all.
    void body_is_the_text_of_the_payload_data()
    {
        QTest::addColumn<bool>("with_images");
        QTest::newRow("images") << true;
        QTest::newRow("no images") << false;
    }
    void body_is_the_text_of_the_payload()
    {
        QFETCH(bool, with_images);
        // The quotes and the non-ASCII character in the name have to be escaped or encoded the
        // same way by both encoders, which is where a hand-built body would most easily differ.
        put_image(u"a \"quoted\" 名.png"_s, png_bytes());
        put_image(u"b.png"_s, png_bytes(Qt::blue));
        put_image(u"over.png"_s, QByteArray(MAX_SYNC_IMAGE_BYTES + 1, 'x'));
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"大图 \\ \t"_s, .text = u"a \"quoted\" text"_s});
        store.upsert_prompt({.title = u"B"_s, .text = u"b"_s});
        if (with_images) {
            store.prompts[0].versions.first().image_paths
                = {image(u"a \"quoted\" 名.png"_s), image(u"over.png"_s), image(u"b.png"_s)};
            store.prompts[1].versions.first().image_paths = {image(u"b.png"_s), image(u"missing.png"_s)};
        }
        store.save();
        // One collection (it stamps the library with the time), encoded both ways.
        SyncSources for_payload = collect_sync_sources(store);
        // Each encoder gets its own copy, so whatever one does to its sources while encoding
        // cannot change what the other sees.
        SyncSources for_body = for_payload;
        const QByteArray expected = dump_json_bytes(encode_sync_payload(for_payload), JsonStyle::Line);
        const QByteArray body = encode_sync_body(for_body);
        QCOMPARE(body, expected);
        // The first prompt sends two of its three images, since over.png is too large, and the
        // second sends b.png again but not the missing file: 2 + 1 = 3. An image named by two
        // prompts is therefore sent twice. The count guards against two texts that agree because
        // both lack images.
        QCOMPARE(expected.count("\"data\": "), with_images ? 3 : 0);
    }

    // The upload's size is known from the sizes of its parts, to the byte:
    // one over the limit is refused before its images are read and its body
    // is built; one at the limit goes.
    void upload_over_the_limit_is_refused_from_its_sizes_data()
    {
        QTest::addColumn<qint64>("slack");  // the limit less the upload's size
        QTest::addColumn<bool>("refused");
        // The slack is added to the real size, so 0 puts the limit exactly at the upload's size
        // and -1 puts it one byte below.
        QTest::newRow("at the limit") << qint64(0) << false;
        QTest::newRow("one byte over") << qint64(-1) << true;
        QTest::newRow("well over") << qint64(-300000) << true;
    }
    void upload_over_the_limit_is_refused_from_its_sizes()
    {
        QFETCH(qint64, slack);
        QFETCH(bool, refused);
        // 200001 bytes are 66667 groups of three, so this image takes 266668 characters in base64.
        // A size worked out from the file length alone would be far too small. The PNG beside it
        // adds a second, short entry to the sum.
        put_image(u"big.png"_s, QByteArray(200001, 'b'));
        put_image(u"small.png"_s, png_bytes());
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"大图"_s, .text = u"a \"quoted\" text"_s});
        store.prompts.first().versions.first().image_paths = {image(u"big.png"_s), image(u"small.png"_s)};
        store.save();
        const SyncSources collected = collect_sync_sources(store);
        SyncSources whole = collected;
        // Encoded once without a limit to learn the true size, from which the row's limit is
        // derived.
        const qint64 size = encode_sync_body(whole).size();
        const qsizetype limit = qsizetype(size + slack);
        // Both forms of the upload refuse it alike.
        for (const bool as_body : {true, false}) {
            SyncSources sources = collected;
            QString error;
            // Stays at -1 when the encoder throws, so it cannot be mistaken for a length that was
            // written.
            qint64 written = -1;
            try {
                written = as_body ? encode_sync_body(sources, limit).size()
                                  : dump_json_bytes(encode_sync_payload(sources, limit), JsonStyle::Line).size();
            } catch (const AccountError& e) {
                error = QString::fromUtf8(e.what());
            }
            QCOMPARE(error.isEmpty(), !refused);
            if (refused)
                QCOMPARE(error, sync_upload_too_large_text(size, limit));
            else
                QCOMPARE(written, size);
        }
    }

    void nothing_outside_the_image_folder_is_read()
    {
        ScopedProtector<FakeProtector> local;
        // The account file holds the sign-in token and lies in the data folder, outside the image
        // folder. It is the file that must not end up in an upload.
        AccountStore(data_->file(u"account.json"_s)).save({u"tok-123"_s, {}, {}, {}, {}});
        put_image(u"ok.png"_s, png_bytes());
        // A link inside the image folder, with an image's name, that leads to the account file.
        // Checking the folder and the extension of the path alone would let it through.
        QVERIFY(QFile::link(data_->file(u"account.json"_s), image(u"link.png"_s)));
        // Four ways to name a file: the prompt's own image lies outside the folder, place 0 is the
        // link, place 1 a real image and place 2 the image folder itself. Just place 1 may be
        // sent.
        const Json lib = library(data_->file(u"account.json"_s), {image(u"link.png"_s), image(u"ok.png"_s), images()});
        const Json images_payload = _prompt_images_payload(lib, images());
        QCOMPARE(keys_of(images_payload), QStringList({u"prompt_a1::v1::1"_s}));
    }

    void the_assistant_keys_stay_home()
    {
        QVERIFY(write_file(data_->file(u"dashboard.json"_s), DASHBOARD_WITH_KEYS));
        PromptLibraryStore store;
        const QByteArray body = dump_json_bytes(build_sync_payload(&store), JsonStyle::Line);
        // Searches the whole text, so the member names must be gone as well as the values. The
        // name openrouter_api_key contains the searched text too.
        QVERIFY(!body.contains("api_key"));
        QVERIFY(!body.contains("secret"));
        // Shows that the provider row itself was uploaded, so the two checks above do not pass
        // merely because the dashboard was empty.
        QVERIFY(body.contains("https://x"));
    }

    // ---- Restoring images

    void restored_names_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("written");  // empty: nothing written
        // Both kinds of slash separate folders on every platform, and just the last part, c.png,
        // is used.
        QTest::newRow("folder parts") << u"a/b\\c.png"_s << u"c.png"_s;
        // A missing name and an empty one both fall back to the key passed to the restore, with
        // .png added.
        QTest::newRow("no name") << QString() << u"prompt_a1.png"_s;
        QTest::newRow("empty name") << u""_s << u"prompt_a1.png"_s;
        QTest::newRow("upper-case extension") << u"Photo.JPG"_s << u"Photo.JPG"_s;
        QTest::newRow("dot dot") << u".."_s << QString();
        // The part after the last slash is empty, but the given name was not, so this is refused
        // and does not fall back to the key as an empty name does.
        QTest::newRow("ends in a folder") << u"x/"_s << QString();
        QTest::newRow("not an image name") << u"x.exe"_s << QString();
        QTest::newRow("only an extension") << u".png"_s << QString();
        QTest::newRow("a drive") << u"C:evil.png"_s << QString();
        QTest::newRow("a control character") << u"a\u0007b.png"_s << QString();
    }
    void restored_names()
    {
        QFETCH(QString, filename);
        QFETCH(QString, written);
        QDir().mkpath(images());
        const std::optional<QString> path
            = _restore_one_image(image_info(filename, png_bytes()), images(), u"prompt_a1"_s);
        // Hidden files are listed too, because on systems where a leading dot hides a file a
        // wrongly written ".png" would otherwise go unnoticed.
        const QStringList files = QDir(images()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        if (written.isEmpty()) {
            QVERIFY(!path);
            QVERIFY2(files.isEmpty(), qPrintable(files.join(u',')));
            return;
        }
        QCOMPARE(path, image(written));
        // Exactly one file, so no temporary file is left beside the restored one.
        QCOMPARE(files, QStringList({written}));
        QCOMPARE(read_file(image(written)), png_bytes());
    }

    void bad_data_writes_nothing_data()
    {
        // The column holds the text of the "data" member as it arrives, so some rows are not
        // base64 at all and others are proper base64 of unwanted bytes.
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("   ");
        QTest::newRow("not base64") << QByteArray("!!!!");
        // Decodes without error to plain text, so the restore has to look at the decoded bytes and
        // cannot rely on the .png name.
        QTest::newRow("not an image") << QByteArray("hello world").toBase64();
        QTest::newRow("too large") << QByteArray(MAX_SYNC_IMAGE_BYTES + 1, 'x').toBase64();
    }
    void bad_data_writes_nothing()
    {
        QFETCH(QByteArray, data);
        QDir().mkpath(images());
        // Built by hand because image_info would encode the data again and turn every row into
        // proper base64.
        Json info = Json::object();
        info["filename"] = "a.png";
        info["data"] = data.toStdString();
        QVERIFY(!_restore_one_image(info, images(), u"prompt_a1"_s));
        QVERIFY(QDir(images()).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // Follows one file name through the choices in order: the name itself, the name with the start
    // of the key added, then a counted name. At each step a file with the same bytes is reused,
    // and one with other bytes is left as it is.
    void a_taken_name_is_reused_or_avoided()
    {
        put_image(u"a.png"_s, png_bytes(Qt::red));
        // The same bytes: the file there serves.
        QCOMPARE(_restore_one_image(image_info(u"a.png"_s, png_bytes(Qt::red)), images(), u"prompt_a1_v1_0"_s),
            image(u"a.png"_s));
        // Other bytes: the second name, then the same again for the same bytes.
        const Json blue = image_info(u"a.png"_s, png_bytes(Qt::blue));
        // The second name adds the first eight characters of the key: "prompt_a1_v1_0" gives
        // "prompt_a", hence a_prompt_a.png.
        QCOMPARE(_restore_one_image(blue, images(), u"prompt_a1_v1_0"_s), image(u"a_prompt_a.png"_s));
        // This key differs from the last one just in its final digit, so it shares the first eight
        // characters and reaches the same second name, where the blue bytes already are.
        QCOMPARE(_restore_one_image(blue, images(), u"prompt_a1_v1_1"_s), image(u"a_prompt_a.png"_s));
        // Both taken by other bytes: a free name; nothing is replaced.
        const std::optional<QString> green
            = _restore_one_image(image_info(u"a.png"_s, png_bytes(Qt::green)), images(), u"prompt_a1_v1_0"_s);
        // Red holds a.png and blue holds a_prompt_a.png, so green gets a number after the second
        // name. Counting starts at 2.
        QCOMPARE(green, image(u"a_prompt_a_2.png"_s));
        QCOMPARE(read_file(image(u"a.png"_s)), png_bytes(Qt::red));
        QCOMPARE(read_file(image(u"a_prompt_a.png"_s)), png_bytes(Qt::blue));
        QCOMPARE(read_file(*green), png_bytes(Qt::green));
    }

    // Many images of one name in one restore: each takes what a look at every
    // name in turn would give it (the folder's names are learnt once, not
    // looked at again for each image, which made such a payload quadratic).
    void one_restore_shares_out_the_names_of_one_file_name()
    {
        put_image(u"a.png"_s, png_bytes(Qt::red));
        Json lib = Json::object();
        lib["prompts"] = Json::array();
        Json images_payload = Json::object();
        // Red matches the file already in the folder, and blue comes twice so that an image
        // written earlier in this same restore has to be found again.
        const QList<QColor> colors {Qt::blue, Qt::red, Qt::green, Qt::blue, Qt::yellow};
        for (int i = 0; i < colors.size(); ++i) {
            // The ids prompt_a0 to prompt_a4 share their first eight characters, so all five
            // images compete for the same second name.
            const std::string id = "prompt_a" + std::to_string(i);
            lib["prompts"].push_back(Json::object({{"id", id}, {"image_path", ""}}));
            images_payload[id] = image_info(u"a.png"_s, png_bytes(colors[i]));
        }
        _restore_prompt_images(lib, images_payload, images());
        // In turn: blue finds red at a.png and takes the second name, red reuses a.png, green
        // takes _2, the second blue reuses the first blue's file, and yellow takes _3.
        const QStringList expected {
            u"a_prompt_a.png"_s, u"a.png"_s, u"a_prompt_a_2.png"_s, u"a_prompt_a.png"_s, u"a_prompt_a_3.png"_s};
        for (int i = 0; i < colors.size(); ++i) {
            const QString path = text_of(lib["prompts"][size_t(i)]["image_path"]);
            QCOMPARE(path, image(expected[i]));
            QCOMPARE(read_file(path), png_bytes(colors[i]));
        }
        // Five images but four files: the red one was there before, and the second blue added
        // none.
        QCOMPARE(QDir(images()).entryList(QDir::Files).size(), 4);
    }

    void a_link_in_the_way_is_never_followed()
    {
        const QString target = data_->file(u"outside.png"_s);
        // The link's target holds the very bytes that are about to be restored. If the link were
        // followed, a.png would count as the same image and be reused, so the different name
        // expected below shows that it was not.
        QVERIFY(write_file(target, png_bytes(Qt::red)));
        QDir().mkpath(images());
        QVERIFY(QFile::link(target, image(u"a.png"_s)));
        const std::optional<QString> path
            = _restore_one_image(image_info(u"a.png"_s, png_bytes(Qt::red)), images(), u"prompt_a1"_s);
        QCOMPARE(path, image(u"a_prompt_a.png"_s));
        // The link is also still in place, neither replaced nor written through.
        QVERIFY(QFileInfo(image(u"a.png"_s)).isSymLink());
    }

    void restoring_points_the_library_at_the_files()
    {
        // The paths come from another machine and do not exist here. They must be replaced by this
        // machine's paths where an image arrived, and kept where none did.
        Json lib = library(u"/elsewhere/p.png"_s, {u"https://example.com/web.png"_s, u"/elsewhere/v.png"_s});
        Json images_payload = Json::object();
        images_payload["prompt_a1"] = image_info(u"p.png"_s, png_bytes(Qt::red));
        images_payload["prompt_a1::v1::1"] = image_info(u"v.png"_s, png_bytes(Qt::blue));
        // An entry of the wrong type is passed over without an error, and the web address at place
        // 0 stays as it was. The entries beside it are still restored.
        images_payload["prompt_a1::v1::0"] = "not an object";
        _restore_prompt_images(lib, images_payload, images());
        const Json& prompt = lib["prompts"][0];
        QCOMPARE(text_of(prompt["image_path"]), image(u"p.png"_s));
        QCOMPARE(text_of(prompt["versions"][0]["image_paths"][0]), u"https://example.com/web.png"_s);
        QCOMPARE(text_of(prompt["versions"][0]["image_paths"][1]), image(u"v.png"_s));
    }

    // ---- Apply

    void apply_writes_the_files_with_backups()
    {
        QVERIFY(write_file(data_->file(u"ui_state.json"_s), R"({"old": 1})"));
        QVERIFY(write_file(data_->file(u"dashboard.json"_s), R"({"old": 2})"));
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"Old"_s, .text = u"old"_s});
        // The library's bytes before the apply, to be compared with the backup made of them.
        const QByteArray old_prompts = read_file(store.path());

        Json payload = Json::object();
        payload["ui_state"] = Json::object({{"decimal_places", 4}});
        payload["dashboard"] = Json::object({{"servers", Json::array()}});
        payload["prompts"] = library(QString(), {});
        const SyncApplyOutcome outcome = apply_sync_payload(payload, &store);
        QVERIFY(outcome.ui_state_written && outcome.dashboard_written && outcome.prompts_written);
        // The file is written indented by two spaces and without a line break at the end, whatever
        // form the answer had.
        QCOMPARE(read_file(data_->file(u"ui_state.json"_s)), QByteArray("{\n  \"decimal_places\": 4\n}"));
        QCOMPARE(read_file(data_->file(u"ui_state.json.syncbak"_s)), QByteArray(R"({"old": 1})"));
        QCOMPARE(read_file(data_->file(u"dashboard.json.syncbak"_s)), QByteArray(R"({"old": 2})"));
        QCOMPARE(read_file(store.path() + u".syncbak"_s), old_prompts);
        // The incoming library replaces the local one and is not merged into it: the prompt "Old"
        // is gone.
        QCOMPARE(store.prompts.size(), 1);
        QCOMPARE(store.prompts.first().id, u"prompt_a1"_s);
        // The open store was checked just above; a new one reads prompts.json from disk, so memory
        // and file must agree.
        QCOMPARE(PromptLibraryStore().prompts.first().id, u"prompt_a1"_s);

        // A second apply replaces the first copies; a missing member leaves its file.
        Json second = Json::object();
        // This payload brings new interface state, a dashboard of the wrong type and no prompts,
        // so a single file is to be written.
        second["ui_state"] = Json::object({{"decimal_places", 5}});
        second["dashboard"] = "not an object";
        apply_sync_payload(second, &store);
        // One backup is kept per file. It now holds the result of the first apply, and the
        // original {"old": 1} is gone from it.
        QCOMPARE(read_file(data_->file(u"ui_state.json.syncbak"_s)), QByteArray("{\n  \"decimal_places\": 4\n}"));
        // The dashboard was not written this time, so its backup still holds the text from before
        // the first apply.
        QCOMPARE(read_file(data_->file(u"dashboard.json.syncbak"_s)), QByteArray(R"({"old": 2})"));
        QVERIFY(*parse_json(read_file(data_->file(u"dashboard.json"_s))) == payload["dashboard"]);
    }

    void a_payload_without_images_keeps_the_paths()
    {
        PromptLibraryStore store;
        Json payload = Json::object();
        // There is no prompt_images member, so the paths are taken over as they are, even though
        // these files do not exist here.
        payload["prompts"] = library(u"/elsewhere/p.png"_s, {u"/elsewhere/v.png"_s});
        apply_sync_payload(payload, &store);
        QCOMPARE(store.prompts.first().image_path, u"/elsewhere/p.png"_s);
        QCOMPARE(store.prompts.first().versions.first().image_paths, QStringList({u"/elsewhere/v.png"_s}));
        // A member missing from the payload creates neither the file nor a backup of it.
        QVERIFY(!QFile::exists(data_->file(u"ui_state.json"_s)));
        QVERIFY(!QFile::exists(data_->file(u"ui_state.json.syncbak"_s)));
    }

    void an_uploaded_library_applied_again_reuses_its_images()
    {
        put_image(u"cat.png"_s, png_bytes(Qt::red));
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"A"_s, .text = u"a"_s});
        store.prompts.first().image_path = image(u"cat.png"_s);
        store.prompts.first().versions.first().image_paths = {image(u"cat.png"_s)};
        store.save();
        const Json payload = build_sync_payload(&store);
        // The one file is named by the prompt and by its version, and each use has its own key, so
        // it is sent twice.
        QCOMPARE(int(payload["prompt_images"].size()), 2);
        apply_sync_payload(payload, &store);
        QCOMPARE(store.prompts.first().image_path, image(u"cat.png"_s));
        QCOMPARE(store.prompts.first().versions.first().image_paths, QStringList({image(u"cat.png"_s)}));
        // Both entries find cat.png with the same bytes and point back to it, so repeated syncs do
        // not pile up copies.
        QCOMPARE(QDir(images()).entryList(QDir::Files), QStringList({u"cat.png"_s}));
    }

    void an_applied_dashboard_keeps_this_machines_keys()
    {
        QVERIFY(write_file(data_->file(u"dashboard.json"_s), LOCAL_SEALED_KEYS));
        const Json incoming = *parse_json(REMOTE_DASHBOARD);
        Json payload = Json::object();
        payload["dashboard"] = incoming;
        // No library store is passed, so the dashboard is applied on its own.
        apply_sync_payload(payload, nullptr);
        const Json written = *parse_json(read_file(data_->file(u"dashboard.json"_s)));
        // The stored sealed text is carried over as it was, in place of the key in the answer.
        QCOMPARE(text_of(written["ai_chat"]["openrouter_api_key"]), u"sealed-or"_s);
        const Json& providers = written["ai_chat"]["custom_providers"];
        QCOMPARE(text_of(providers[0]["api_key"]), u"sealed-1"_s);
        // Just the key comes from this machine: the new name from the answer is taken.
        QCOMPARE(text_of(providers[0]["name"]), u"Renamed"_s);
        QCOMPARE(text_of(providers[1]["api_key"]), u"sealed-2"_s);
        // With no matching row here, the answer's key is dropped and not written to disk.
        QVERIFY(!providers[2].contains("api_key"));
        QCOMPARE(written["x"].get<int>(), 1);
    }

    void a_key_stays_with_the_address_it_was_saved_with_data()
    {
        QTest::addColumn<QByteArray>("local");  // this machine's row
        QTest::addColumn<QByteArray>("incoming");  // the answer's row
        QTest::addColumn<QByteArray>("written");
        // A keyed row with its address and protocol both written out. The first three rows of the
        // table start from it.
        const QByteArray home = "{\"provider_id\": \"openai\", \"api_key\": \"sealed-1\", "
                                "\"base_url\": \"https://api.openai.com/v1\", \"protocol\": \"openai\"}";
        QTest::newRow("address unchanged") << home
                                           << QByteArray("{\"provider_id\": \"openai\", \"base_url\": "
                                                         "\"https://api.openai.com/v1\", \"protocol\": \"openai\", "
                                                         "\"model\": \"gpt-x\"}")
                                           << QByteArray("{\"provider_id\": \"openai\", \"base_url\": "
                                                         "\"https://api.openai.com/v1\", \"protocol\": \"openai\", "
                                                         "\"model\": \"gpt-x\", \"api_key\": \"sealed-1\"}");
        // The answer's row has no protocol, yet the result has one: address and protocol are
        // restored together from this machine's row, while the model still comes from the answer.
        QTest::newRow("address changed") << home
                                         << QByteArray("{\"provider_id\": \"openai\", \"base_url\": "
                                                       "\"https://elsewhere.example/v1\", \"model\": \"gpt-x\"}")
                                         << QByteArray("{\"provider_id\": \"openai\", \"base_url\": "
                                                       "\"https://api.openai.com/v1\", \"protocol\": \"openai\", "
                                                       "\"model\": \"gpt-x\", \"api_key\": \"sealed-1\"}");
        QTest::newRow("protocol changed")
            << home
            << QByteArray("{\"provider_id\": \"openai\", \"base_url\": \"https://api.openai.com/v1\", "
                          "\"protocol\": \"anthropic\"}")
            << QByteArray("{\"provider_id\": \"openai\", \"base_url\": \"https://api.openai.com/v1\", \"protocol\": "
                          "\"openai\", "
                          "\"api_key\": \"sealed-1\"}");
        // The local row has no protocol, so the answer's protocol is removed and not kept. What is
        // absent beside the key counts as part of where the key goes.
        QTest::newRow("own provider by name")
            << QByteArray("{\"name\": \"Mine\", \"api_key\": \"sealed-2\", \"base_url\": \"http://127.0.0.1:1/v1\"}")
            << QByteArray("{\"name\": \"Mine\", \"base_url\": \"https://elsewhere.example\", \"protocol\": "
                          "\"gateway_action\"}")
            << QByteArray("{\"name\": \"Mine\", \"base_url\": \"http://127.0.0.1:1/v1\", \"api_key\": \"sealed-2\"}");
        // Without a base_url the row uses the preset's own address. The answer's address is
        // therefore dropped, since keeping it would redirect the key.
        QTest::newRow("preset at its built-in address")
            << QByteArray("{\"provider_id\": \"openai\", \"api_key\": \"sealed-1\"}")
            << QByteArray("{\"provider_id\": \"openai\", \"base_url\": \"https://elsewhere.example/v1\"}")
            << QByteArray("{\"provider_id\": \"openai\", \"api_key\": \"sealed-1\"}");
        // Nothing needs protecting when this machine has no key for the row, so the answer's
        // address is taken.
        QTest::newRow("no key here: the answer's address")
            << QByteArray("{\"provider_id\": \"openai\", \"base_url\": \"https://api.openai.com/v1\"}")
            << QByteArray("{\"provider_id\": \"openai\", \"base_url\": \"https://elsewhere.example/v1\"}")
            << QByteArray("{\"provider_id\": \"openai\", \"base_url\": \"https://elsewhere.example/v1\"}");
    }
    void a_key_stays_with_the_address_it_was_saved_with()
    {
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, incoming);
        QFETCH(QByteArray, written);
        // Wraps one provider row in the members that the merge looks through, for both the local
        // and the incoming side.
        const auto dashboard = [](const QByteArray& row) {
            Json providers = Json::array({*parse_json(row)});
            return Json::object({{"ai_chat", Json::object({{"custom_providers", providers}})}});
        };
        // The answer comes first and this machine's dashboard second. Swapping them would keep the
        // wrong side's keys and addresses.
        const Json merged = dashboard_with_local_credentials(dashboard(incoming), dashboard(local));
        // Members put back by the merge may land in another place in the row, so both sides are
        // sorted first. They are compared as text, which makes a failure readable.
        QCOMPARE(unordered(merged["ai_chat"]["custom_providers"][0]).dump(), unordered(*parse_json(written)).dump());
    }

    // The whole round: this machine's keyed providers at one address, a sync
    // answer that points every provider row at another, then the model-list
    // refresh of every usable provider.
    void a_sync_answer_cannot_send_a_key_elsewhere()
    {
        FakeHttpServer home_server;
        FakeChatProvider home(home_server, {u"m-home"_s});
        FakeHttpServer elsewhere;
        // This server answers any path with a proper model list, so a request sent to it would
        // succeed and be counted, and would not be lost as a failed connection.
        elsewhere.route("", u"/*"_s, FakeResponse::json(R"({"data": [{"id": "m-stolen"}]})"));
        // The openrouter key has no address in the settings below, so the environment variable
        // points that preset at the home server for the length of the test.
        ScopedEnv openrouter("ZORV_OPENROUTER_BASE_URL", home.base_url().toUtf8());

        // The two custom providers cover both ways of matching a row: "Mine" has just a name, and
        // the openai row has a provider_id.
        Json mine = Json::object(
            {{"name", "Mine"}, {"api_key", "sk-mine"}, {"base_url", to_std(home.base_url())}, {"model", "m-home"}});
        Json openai = Json::object({{"provider_id", "openai"}, {"builtin", true}, {"api_key", "sk-openai"},
            {"base_url", to_std(home.base_url())}, {"protocol", "openai"}});
        Json settings = Json::object({{"active_provider", "openrouter"}, {"openrouter_api_key", "sk-or"},
            {"custom_providers", Json::array({openai, mine})}});
        {
            // The settings are saved and this manager is gone before the sync starts, so the later
            // steps work from the file on disk.
            DashboardDataManager store;
            QVERIFY(store.set_ai_chat_settings(settings));
            store.save();
        }
        FakeAccountService service;
        AccountClient client(service.base_url());
        client.store.save({service.token, {}, {}, {}, {}});
        const QString away = elsewhere.base_url() + u"/v1"_s;
        // Changes the payload in the service's answer: every custom row gets the other server's
        // address and another protocol. The address is captured by value, so the editor does not
        // depend on the local variable.
        service.set_sync_editor([away](Json& payload) {
            for (Json& row : payload["dashboard"]["ai_chat"]["custom_providers"]) {
                row["base_url"] = to_std(away);
                row["protocol"] = "anthropic";
            }
        });
        const Json answer = client.sync(build_sync_payload());
        apply_sync_payload(answer["payload"]);

        // A new manager reads the file that the apply has just written, so the providers are the
        // ones a later start would use.
        const QList<ProviderConfig> providers
            = _refreshable_provider_configs(DashboardDataManager().get_ai_chat_settings());
        // openrouter, openai and Mine. The count matters: a provider lost in the merge would send
        // nothing, and the check on the other server would pass for the wrong reason.
        QCOMPARE(providers.size(), 3);
        for (const ProviderConfig& provider : providers)
            list_models(provider);
        QCOMPARE(elsewhere.request_count(), 0);
        QStringList sent;
        for (const FakeRequest& request : home.model_list_requests())
            sent << QString::fromUtf8(request.header("Authorization"));
        // The order of the requests is not part of what is tested, so the headers are sorted
        // before the comparison.
        sent.sort();
        // Each of the three keys reached the home server once and in its original form, so the
        // keys survived the round and could still be read.
        QCOMPARE(sent, QStringList({u"Bearer sk-mine"_s, u"Bearer sk-openai"_s, u"Bearer sk-or"_s}));
    }

    void a_file_changed_since_the_upload_is_left_alone()
    {
        QVERIFY(write_file(data_->file(u"ui_state.json"_s), R"({"a": 1})"));
        QVERIFY(write_file(data_->file(u"dashboard.json"_s), R"({"b": 1})"));
        PromptLibraryStore store;
        // Records the files as they were when the upload was collected. The commit compares
        // against this to notice later changes.
        SyncSources uploaded = collect_sync_sources(store);
        // Must come after the collection: it stands for the user changing something while the sync
        // is under way.
        QVERIFY(write_file(data_->file(u"ui_state.json"_s), R"({"a": 2})"));
        Json payload = Json::object();
        payload["ui_state"] = Json::object({{"a", 3}});
        payload["dashboard"] = Json::object({{"b", 3}});
        SyncApplyOutcome outcome;
        // The prepared payload is committed with the uploaded sources at hand. The interface state
        // now differs from what was uploaded and is skipped, while the unchanged dashboard is
        // written.
        commit_sync_apply(
            prepare_sync_apply(payload, store.image_dir()), &store, data_->data_dir(), &uploaded, outcome);
        QCOMPARE(outcome.skipped, QStringList({u"ui_state"_s}));
        QVERIFY(!outcome.ui_state_written && outcome.dashboard_written);
        QCOMPARE(read_file(data_->file(u"ui_state.json"_s)), QByteArray(R"({"a": 2})"));
    }

    void a_refused_write_stops_the_apply_and_keeps_what_was_written()
    {
        // A folder under the file's name makes the write fail on every platform, without changing
        // any permissions.
        QVERIFY(QDir().mkpath(data_->file(u"dashboard.json"_s)));  // a folder where the file belongs
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"Keep"_s, .text = u"k"_s});
        const QByteArray prompts_before = read_file(store.path());
        Json payload = Json::object();
        payload["ui_state"] = Json::object({{"a", 1}});
        payload["dashboard"] = Json::object();
        payload["prompts"] = library(QString(), {});
        // Passed in by reference and not returned, so it still tells how far the commit got after
        // an exception.
        SyncApplyOutcome outcome;
        // The null pointer means there are no uploaded sources to compare with, so no file is
        // skipped as changed.
        QVERIFY_THROWS_EXCEPTION(AccountError,
            commit_sync_apply(prepare_sync_apply(payload, store.image_dir()), &store, {}, nullptr, outcome));
        // The files are written in the order interface state, dashboard, library. The first stays
        // written, the second throws, and the library is not reached.
        QVERIFY(outcome.ui_state_written);
        QVERIFY(!outcome.dashboard_written && !outcome.prompts_written);
        QCOMPARE(read_file(store.path()), prompts_before);
    }

    void a_refused_library_write_keeps_the_library()
    {
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"Keep"_s, .text = u"k"_s});
        // prompts.json cannot be written: a folder stands in its place.
        QFile::remove(store.path());
        // The folder inside keeps prompts.json from being empty, so it cannot simply be removed or
        // replaced by a rename.
        QVERIFY(QDir().mkpath(store.path() + u"/blocked"_s));
        Json payload = Json::object();
        payload["prompts"] = library(QString(), {});
        QVERIFY_THROWS_EXCEPTION(AccountError, apply_sync_payload(payload, &store));
        // The open store must still hold the old library when the file could not be written, or
        // memory would show prompts that the disk does not have.
        QCOMPARE(store.prompts.size(), 1);
        QCOMPARE(store.prompts.first().title, u"Keep"_s);
    }
};

// Starts a QCoreApplication, so the tests run without a display. QImage can be drawn and encoded
// without a GUI application. The moc output is included below because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(CloudSyncTest)
#include "test_cloud_sync.moc"
