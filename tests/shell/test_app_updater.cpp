// The self-updater against a loopback feed and installer server, with a
// recording stand-in for the hand-off.

#include "fake_http_server.h"
#include "fake_update_handoff.h"
#include "shell/update/app_updater.h"
#include "test_env.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zorv;
using zorv::test::FakeHttpServer;
using zorv::test::FakeRequest;
using zorv::test::FakeResponse;
using zorv::test::RecordingUpdateHandoff;
using zorv::test::ScopedEnv;
using zorv::test::TempDataDir;

// QTest carries table columns in QVariant, so FakeResponse must be a known metatype before
// addColumn and QFETCH can use it. The macro has to stand at global scope, which is why it comes
// after the using lines and outside the anonymous namespace.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Stands for the installer body wherever a download should succeed. It is 26 bytes long, the first
// 10 being the script line with its newline, so tests can split it into pieces and compare byte
// counts with progress values.
const QByteArray INSTALLER = "#!/bin/sh\necho installing\n";

// Gives the digest as 64 lower-case hex digits. Tests that want to show case is ignored call
// toUpper() on the result.
QString sha256_hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Joins the text by hand without JSON escaping, so arguments must not hold quotes or backslashes.
// With an empty sha the key is left out altogether rather than sent as an empty string.
QByteArray feed_json(const QString& version, const QString& installer_url, const QString& sha = {})
{
    QByteArray body
        = "{\"version\": \"" + version.toUtf8() + "\", \"installer_url\": \"" + installer_url.toUtf8() + "\"";
    if (!sha.isEmpty())
        body += ", \"sha256\": \"" + sha.toUtf8() + "\"";
    return body + "}";
}

// A data folder of its own, the feed on the loopback server, the updater
// with a recording hand-off.
struct Harness
{
    // The feed address can be built here because server is declared before feed_env, and members
    // are initialised in declaration order. The updater is made in the body, once the data folder,
    // the server and the variable are all in place.
    Harness()
        : feed_env(
            "ZORV_UPDATE_FEED_URL", server.url(QStringLiteral("/downloads/zorv/latest.json")).toString().toUtf8())
    {
        updater = std::make_unique<AppUpdater>(nullptr, handoff);
    }
    QString updates_dir() const { return QDir(data.data_dir()).filePath(QStringLiteral("updates")); }
    // Lists hidden entries and folders too, so a leftover temporary file of any kind shows up. A
    // folder that does not exist gives an empty list, so "nothing left" also holds when the
    // updater never created it.
    QStringList update_files() const
    {
        return QDir(updates_dir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // Builds what a successful check would have handed over, pointing at the loopback server. The
    // size field keeps its default; tests about size limits set it afterwards.
    UpdateInfo info_for(const QString& path, const QString& sha) const
    {
        UpdateInfo info;
        info.version = QStringLiteral("2.2.0");
        info.installer_url = server.url(path).toString();
        info.sha256 = sha;
        return info;
    }

    // The order of these members matters. Destruction runs backwards, so the updater goes first,
    // while the server, the environment variable and the data folder it relies on still exist.
    // Moving server below feed_env would make the constructor read an object not yet built.
    TempDataDir data;
    FakeHttpServer server;
    ScopedEnv feed_env;
    // Shared with the updater, so a test can set exe_path before a call and read the recorded
    // plans after it.
    std::shared_ptr<RecordingUpdateHandoff> handoff = std::make_shared<RecordingUpdateHandoff>();
    std::unique_ptr<AppUpdater> updater;
};

}  // namespace

// Each test builds its own Harness, so no route, file or request count carries over. Spies are
// attached before the call under test because some refusals are emitted before that call returns.
// QSignalSpy::wait() counts just the signals that arrive while it waits, so those refusals are
// checked by count, and network results by wait().
class AppUpdaterTest final : public QObject
{
    Q_OBJECT
private slots:
    void feed_request_carries_cache_buster_and_user_agent()
    {
        Harness h;
        // Overrides the address set by Harness, after the updater was built, so the updater has to
        // read the variable when a check starts. The existing query shows that the cache buster is
        // added to the parameters and does not replace them.
        const ScopedEnv feed("ZORV_UPDATE_FEED_URL",
            h.server.url(QStringLiteral("/downloads/zorv/latest.json?channel=stable")).toString().toUtf8());
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"),
            FakeResponse::json(feed_json(QStringLiteral("2.1.7"), QStringLiteral("https://cdn.example/a.exe"))));
        QSignalSpy finished(h.updater.get(), &AppUpdater::check_finished);
        // Taken before the request, so the stamp in the query must lie between this second and the
        // one read after the reply. Both ends are inclusive because whole seconds are compared and
        // the test usually finishes within one.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        h.updater->check_for_updates(QStringLiteral("2.1.7"));
        // The busy state has to be set before check_for_updates returns, since no event loop has
        // run yet.
        QVERIFY(h.updater->is_busy());
        QVERIFY(finished.wait());
        QVERIFY(!h.updater->is_busy());
        // The feed offers 2.1.7 and the caller is on 2.1.7, so the check succeeds with an empty
        // optional. "No update" is a finished check, not a failed one.
        QVERIFY(!finished.at(0).at(0).value<std::optional<UpdateInfo>>().has_value());

        const FakeRequest request = h.server.last_request();
        QVERIFY2(request.query.startsWith(QStringLiteral("channel=stable&_=")), qPrintable(request.query));
        const qint64 seconds = request.query_items().queryItemValue(QStringLiteral("_")).toLongLong();
        QVERIFY(seconds >= before && seconds <= QDateTime::currentSecsSinceEpoch());
        QCOMPARE(request.header("User-Agent"), QByteArray("ZORV/2.1.7"));
    }

    void newer_version_is_offered_with_its_resolved_address()
    {
        Harness h;
        // One feed covers several lenient readings: an empty installer_url falls back to url, that
        // address may be relative, and size may be a string. The digest "abc" is passed on as it
        // stands; the check does not judge its form, which is left to the later steps.
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"),
            FakeResponse::json("{\"version\": \"2.2.0\", \"installer_url\": \"\", \"url\": \"ZORV_Setup_2.2.0.exe\", "
                               "\"sha256\": \"abc\", \"size\": \"12\"}"));
        QSignalSpy finished(h.updater.get(), &AppUpdater::check_finished);
        h.updater->check_for_updates(QStringLiteral("2.1.7"));
        QVERIFY(finished.wait());
        const auto info = finished.at(0).at(0).value<std::optional<UpdateInfo>>();
        QVERIFY(info.has_value());
        QCOMPARE(info->version, QStringLiteral("2.2.0"));
        // Resolved against the feed's own address, without the cache buster.
        QCOMPARE(info->installer_url, h.server.url(QStringLiteral("/downloads/zorv/ZORV_Setup_2.2.0.exe")).toString());
        QCOMPARE(info->sha256, QStringLiteral("abc"));
        QCOMPARE(info->size, qint64(12));
    }

    void feed_failures_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << FakeResponse::with_status(404, "missing") << "HTTP 404";
        // The body is a valid feed with a newer version, so this row fails unless the status is
        // looked at before the content.
        QTest::newRow("500 with a feed body")
            << FakeResponse::json(feed_json(QStringLiteral("9.0"), QStringLiteral("https://c.example/a.exe")), 500)
            << "HTTP 500";
        QTest::newRow("a list") << FakeResponse::json("[]") << "Update feed must be a JSON object.";
        QTest::newRow("no version") << FakeResponse::json("{\"url\": \"a.exe\"}") << "Update feed is missing version.";
        // The feed itself is fetched over plain http from the loopback server, but that exception
        // does not extend to an installer address on another host.
        QTest::newRow("plain-http installer elsewhere")
            << FakeResponse::json(feed_json(QStringLiteral("9.0"), QStringLiteral("http://cdn.example/a.exe")))
            << "Update address must use https: http://cdn.example/a.exe";
        // The real body is two bytes, so only the stated length can trigger the refusal. This
        // covers stopping on the header, before the body has grown past the limit.
        QTest::newRow("a stated length past 1 MiB")
            << FakeResponse::json("{}").with_header("Content-Length", QByteArray::number(MAX_UPDATE_FEED_BYTES + 1))
            << UPDATE_FEED_TOO_LARGE;
        FakeResponse endless = FakeResponse::json({});
        // Forty pieces of 64 KiB make 2.5 MiB. Sent as chunks they come without a stated length,
        // so the limit has to be applied to the bytes as they arrive.
        for (int i = 0; i < 40; ++i)
            endless.chunks << QByteArray(64 * 1024, ' ');
        QTest::newRow("no stated length, past 1 MiB") << endless << UPDATE_FEED_TOO_LARGE;
    }
    void feed_failures()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, message);
        Harness h;
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"), response);
        QSignalSpy failed(h.updater.get(), &AppUpdater::check_failed);
        QSignalSpy finished(h.updater.get(), &AppUpdater::check_finished);
        h.updater->check_for_updates();
        // Every row here fails after a reply has come in, so waiting is right; a failure emitted
        // inside check_for_updates would make this wait time out.
        QVERIFY(failed.wait());
        QCOMPARE(failed.at(0).at(0).toString(), message);
        // A check ends in one signal or the other. A failure that also reported a finish would
        // make a caller handle the same check twice.
        QCOMPARE(finished.count(), 0);
        QVERIFY(!h.updater->is_busy());
    }

    // A feed of exactly the limit is still read, in pieces as it arrives.
    void a_feed_of_exactly_one_mib_is_read()
    {
        Harness h;
        QByteArray feed = feed_json(QStringLiteral("9.0"), QStringLiteral("https://c.example/a.exe"));
        // Spaces after the closing brace are legal JSON whitespace, so the feed stays valid while
        // it is padded to exactly the limit. One byte more would belong to the refused cases in
        // feed_failures.
        feed += QByteArray(MAX_UPDATE_FEED_BYTES - feed.size(), ' ');
        FakeResponse response = FakeResponse::json({});
        // With a limit of 1 MiB, or 1,048,576 bytes, this gives ten pieces of 100,000 and a last
        // one of 48,576. mid() shortens the last piece by itself, so nothing goes past the end.
        for (qsizetype at = 0; at < feed.size(); at += 100000)
            response.chunks << feed.mid(at, 100000);
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"), response);
        QSignalSpy finished(h.updater.get(), &AppUpdater::check_finished);
        h.updater->check_for_updates(QStringLiteral("1.0"));
        QVERIFY(finished.wait());
        const auto info = finished.at(0).at(0).value<std::optional<UpdateInfo>>();
        QVERIFY(info.has_value());
        QCOMPARE(info->version, QStringLiteral("9.0"));
    }

    void https_to_a_server_without_tls()
    {
        Harness h;
        h.server.route("", QStringLiteral("/*"), FakeResponse::text("plain"));
        // Points https at the port where the server speaks plain HTTP, so the address passes the
        // https rule and the failure has to come from the TLS handshake.
        const ScopedEnv feed(
            "ZORV_UPDATE_FEED_URL", QStringLiteral("https://127.0.0.1:%1/latest.json").arg(h.server.port()).toUtf8());
        QSignalSpy failed(h.updater.get(), &AppUpdater::check_failed);
        h.updater->check_for_updates();
        // Waits up to ten seconds, twice the default, because a failed handshake may take longer
        // to surface than an HTTP error.
        QVERIFY(failed.wait(10000));
        const QString text = failed.at(0).at(0).toString();
        const QString head = QStringLiteral("A secure connection could not be made to 127.0.0.1: ");
        // What follows the prefix comes from the TLS layer and differs between systems, so the
        // test asks only that some detail is there.
        QVERIFY2(text.startsWith(head) && text.size() > head.size(), qPrintable(text));
    }

    void connection_refused_is_a_check_failure()
    {
        Harness h;
        // The test counts on nothing listening on this port. The message is the network layer's
        // own, so it is checked for being present and not for its wording.
        const ScopedEnv feed("ZORV_UPDATE_FEED_URL", QByteArray("http://127.0.0.1:9/latest.json"));
        QSignalSpy failed(h.updater.get(), &AppUpdater::check_failed);
        h.updater->check_for_updates();
        QVERIFY(failed.wait());
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    }

    void insecure_feed_addresses_are_never_fetched_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::newRow("http on another host") << "http://example.test/latest.json";
        // The loopback server is up, so a request would show in its log.
        QTest::newRow("http on localhost by name") << "http://localhost:%1/downloads/zorv/latest.json";
    }
    void insecure_feed_addresses_are_never_fetched()
    {
        QFETCH(QString, feed);
        Harness h;
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"),
            FakeResponse::json(feed_json(QStringLiteral("9.0"), QStringLiteral("https://c.example/a.exe"))));
        // The port is known only once Harness has started the server, so the data row carries a
        // placeholder. The other row has none, and calling arg() on it would only print a warning.
        const QString address = feed.contains(QLatin1String("%1")) ? feed.arg(h.server.port()) : feed;
        const ScopedEnv env("ZORV_UPDATE_FEED_URL", address.toUtf8());
        QSignalSpy failed(h.updater.get(), &AppUpdater::check_failed);
        h.updater->check_for_updates();
        // The refusal is emitted inside the call, so the count is already one. Waiting here would
        // time out, as no second signal follows.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Update address must use https: ") + address);
        QVERIFY(!h.updater->is_busy());
        // Runs the event loop briefly so that a request sent by mistake would reach the server
        // before the count is read.
        QTest::qWait(50);
        QCOMPARE(h.server.request_count(), 0);
    }

    void redirect_to_an_insecure_address_is_refused()
    {
        Harness h;
        // The target is a route on the same server with a valid newer feed. If the redirect were
        // followed, the check would succeed and the request count would be two, so both assertions
        // at the end would notice.
        const QString target = QStringLiteral("http://localhost:%1/elsewhere.json").arg(h.server.port());
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"), FakeResponse::redirect(target));
        h.server.route("GET", QStringLiteral("/elsewhere.json"),
            FakeResponse::json(feed_json(QStringLiteral("9.0"), QStringLiteral("https://c.example/a.exe"))));
        QSignalSpy failed(h.updater.get(), &AppUpdater::check_failed);
        h.updater->check_for_updates();
        QVERIFY(failed.wait());
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Update address must use https: ") + target);
        QCOMPARE(h.server.request_count(), 1);
    }

    void redirect_on_the_loopback_address_is_followed()
    {
        Harness h;
        // The redirect is relative, so it resolves to the same loopback address and port and still
        // meets the address rule. Together with the test above, this shows that the rule is
        // applied to the redirect's target and that redirects as such are allowed.
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"),
            FakeResponse::redirect(QStringLiteral("/moved/latest.json")));
        h.server.route("GET", QStringLiteral("/moved/latest.json"),
            FakeResponse::json(feed_json(QStringLiteral("9.0"), QStringLiteral("https://c.example/a.exe"))));
        QSignalSpy finished(h.updater.get(), &AppUpdater::check_finished);
        h.updater->check_for_updates();
        QVERIFY(finished.wait());
        QVERIFY(finished.at(0).at(0).value<std::optional<UpdateInfo>>().has_value());
    }

    void hung_feed_times_out_and_the_next_check_works()
    {
        Harness h;
        // Shortens the timeout so that the silent route fails after about 300 ms; the five seconds
        // allowed below are only slack for a busy machine.
        h.updater->set_transfer_timeout_ms(300);
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"), FakeResponse::never_answer());
        QSignalSpy failed(h.updater.get(), &AppUpdater::check_failed);
        QSignalSpy finished(h.updater.get(), &AppUpdater::check_finished);
        h.updater->check_for_updates();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Update request timed out."));
        QVERIFY(!h.updater->is_busy());

        // Replaces the silent route for the same path. The second check runs on the same updater,
        // so it succeeds only if the timeout cleared the busy state and left no old reply behind.
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"),
            FakeResponse::json(feed_json(QStringLiteral("9.0"), QStringLiteral("https://c.example/a.exe"))));
        h.updater->check_for_updates();
        QVERIFY(finished.wait());
        // Still one: the timed-out request must not report again while or after the second check
        // runs.
        QCOMPARE(failed.count(), 1);
    }

    void second_check_while_one_runs_is_ignored()
    {
        Harness h;
        h.server.route("GET", QStringLiteral("/downloads/zorv/latest.json"),
            FakeResponse::json(feed_json(QStringLiteral("2.1.7"), QStringLiteral("https://c.example/a.exe")))
                .delayed(200));
        QSignalSpy finished(h.updater.get(), &AppUpdater::check_finished);
        h.updater->check_for_updates();
        // Called while the first reply is held back for 200 ms. The call is dropped, not queued
        // and not reported as a failure.
        h.updater->check_for_updates();
        QVERIFY(finished.wait());
        // Longer than the server's delay, so a second check that had been queued or sent would
        // have had time to finish and raise the counts below.
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(h.server.request_count(), 1);
    }

    // ---- Download

    void verified_download_lands_in_the_updates_folder()
    {
        Harness h;
        // The route uses the decoded path while the address further down is percent-encoded. The
        // saved name comes from the decoded last part with its spaces turned into underscores:
        // "ZORV Setup 2.2.exe" becomes "ZORV_Setup_2.2.exe".
        h.server.route("GET", QStringLiteral("/dl/ZORV Setup 2.2.exe"), FakeResponse::text(INSTALLER));
        QSignalSpy finished(h.updater.get(), &AppUpdater::download_finished);
        QSignalSpy progress(h.updater.get(), &AppUpdater::download_progress);
        QSignalSpy failed(h.updater.get(), &AppUpdater::download_failed);
        // The digest's letter case does not matter.
        const UpdateInfo info
            = h.info_for(QStringLiteral("/dl/ZORV%20Setup%202.2.exe"), sha256_hex(INSTALLER).toUpper());
        h.updater->download_update(info);
        QVERIFY(h.updater->is_busy());
        QVERIFY(finished.wait());
        QCOMPARE(failed.count(), 0);
        QVERIFY(!h.updater->is_busy());
        const QString path = finished.at(0).at(0).toString();
        QCOMPARE(path, QDir(h.updates_dir()).filePath(QStringLiteral("ZORV_Setup_2.2.exe")));
        // The info comes back exactly as it was passed in, upper-case digest included, so a caller
        // can pair the file with its request.
        QCOMPARE(finished.at(0).at(1).value<UpdateInfo>(), info);
        QCOMPARE(test::read_file(path), INSTALLER);
        // An exact list, so it also proves that the temporary file is gone once the final one is
        // in place.
        QCOMPARE(h.update_files(), QStringList {QStringLiteral("ZORV_Setup_2.2.exe")});
        QVERIFY(!progress.isEmpty());
        // The last progress report covers the whole body, 26 of 26 bytes, so a progress bar
        // reaches its end.
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(INSTALLER.size()));
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(INSTALLER.size()));
        QCOMPARE(h.server.last_request().header("User-Agent"), QByteArray("ZORV/2.1.7"));
    }

    void unknown_size_reports_minus_one()
    {
        Harness h;
        FakeResponse chunked = FakeResponse::text({});
        // Chunks carry no total length. The split is 10 and 16 bytes, and the pause between them
        // gives the updater time to report progress before the end is known.
        chunked.chunks = {INSTALLER.left(10), INSTALLER.mid(10)};
        chunked.chunk_delay_ms = 100;
        h.server.route("GET", QStringLiteral("/dl/setup.exe"), chunked);
        QSignalSpy finished(h.updater.get(), &AppUpdater::download_finished);
        QSignalSpy progress(h.updater.get(), &AppUpdater::download_progress);
        h.updater->download_update(h.info_for(QStringLiteral("/dl/setup.exe"), sha256_hex(INSTALLER)));
        QVERIFY(finished.wait());
        QVERIFY(!progress.isEmpty());
        // Minus one means the total is unknown, so whoever shows progress must not divide by it.
        QCOMPARE(progress.first().at(1).toLongLong(), qint64(-1));
    }

    void failed_downloads_leave_nothing_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("message");
        const QString right = sha256_hex(INSTALLER);
        // A well-formed digest of different bytes, so the refusal comes from comparing digests and
        // not from the shape of the text.
        QTest::newRow("wrong digest") << FakeResponse::text(INSTALLER) << sha256_hex("other")
                                      << "Downloaded installer failed SHA256 verification.";
        // A missing digest counts as a failed verification; it does not switch the check off.
        QTest::newRow("no digest") << FakeResponse::text(INSTALLER) << QString()
                                   << "Downloaded installer failed SHA256 verification.";
        QTest::newRow("404") << FakeResponse::with_status(404, "gone") << right << "HTTP 404";
        // The wording of a dropped connection belongs to the network layer. The empty message
        // tells the test body to skip that comparison and check the rest.
        QTest::newRow("connection dropped") << FakeResponse::close_connection() << right << QString();
    }
    void failed_downloads_leave_nothing()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, sha);
        QFETCH(QString, message);
        Harness h;
        h.server.route("GET", QStringLiteral("/dl/setup.exe"), response);
        QSignalSpy failed(h.updater.get(), &AppUpdater::download_failed);
        QSignalSpy finished(h.updater.get(), &AppUpdater::download_finished);
        h.updater->download_update(h.info_for(QStringLiteral("/dl/setup.exe"), sha));
        QVERIFY(failed.wait());
        if (!message.isEmpty())
            QCOMPARE(failed.at(0).at(0).toString(), message);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!h.updater->is_busy());
        // Neither the temporary file nor a finished one may remain, even in the digest rows, where
        // the whole body had already been received.
        QCOMPARE(h.update_files(), QStringList());
    }

    // A body longer than the feed says (or, when it says nothing, than an
    // installer may be) is not read to its end: the download stops, its
    // file goes, and the message says why.
    void download_past_its_size_is_stopped_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<qint64>("stated");
        QTest::addColumn<QString>("message");
        const QString past_stated
            = QStringLiteral("The installer download was stopped: it is larger than the 4,174 bytes the update feed "
                             "states.");
        // One body serves two rows, 200 pieces of 64 KiB with no stated length, so the limit can
        // be noticed only by counting received bytes.
        FakeResponse endless = FakeResponse::text({});
        for (int i = 0; i < 200; ++i)
            endless.chunks << QByteArray(64 * 1024, 'x');
        // One byte more than stated, the smallest excess there is. The reply announces its length,
        // so this can be refused before the body is read.
        QTest::newRow("stated length past the stated size")
            << FakeResponse::text(QByteArray(4175, 'x')) << qint64(4174) << past_stated;
        QTest::newRow("endless body past the stated size") << endless << qint64(4174) << past_stated;
        QTest::newRow("no stated size, endless body")
            << endless << qint64(0)
            << QStringLiteral("The installer download was stopped: it is larger than 1 MiB, the most an installer "
                              "may take when the update feed states no size.");
    }
    void download_past_its_size_is_stopped()
    {
        QFETCH(FakeResponse, response);
        QFETCH(qint64, stated);
        QFETCH(QString, message);
        Harness h;
        // Set to 1 MiB so that the endless body outruns it. It applies just when the feed states
        // no size, which the rows express as 0; the other rows are held to 4,174 bytes.
        h.updater->set_unstated_size_limit(1024 * 1024);
        h.server.route("GET", QStringLiteral("/dl/setup.exe"), response);
        QSignalSpy failed(h.updater.get(), &AppUpdater::download_failed);
        QSignalSpy finished(h.updater.get(), &AppUpdater::download_finished);
        QSignalSpy progress(h.updater.get(), &AppUpdater::download_progress);
        // The digest does not match any body in the table. The expected messages speak of size, so
        // the size limit has to stop the download before verification is reached.
        UpdateInfo info = h.info_for(QStringLiteral("/dl/setup.exe"), sha256_hex(INSTALLER));
        info.size = stated;
        h.updater->download_update(info);
        QVERIFY(failed.wait());
        QCOMPARE(failed.at(0).at(0).toString(), message);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!h.updater->is_busy());
        QCOMPARE(h.update_files(), QStringList());
        // Stopped near the limit, not at the end of the 12.5 MiB body.
        const qint64 limit = stated > 0 ? stated : 1024 * 1024;
        // There may be no progress at all when the stated length alone ends the download.
        // Otherwise up to 2 MiB of slack is allowed for data already in the buffers: the bound is
        // 2,101,326 bytes for a stated 4,174 and 3 MiB for the 1 MiB limit.
        if (!progress.isEmpty())
            QVERIFY(progress.last().at(0).toLongLong() < limit + 2 * 1024 * 1024);
    }

    void download_of_exactly_its_stated_size_is_kept()
    {
        Harness h;
        h.server.route("GET", QStringLiteral("/dl/setup.exe"), FakeResponse::text(INSTALLER));
        QSignalSpy finished(h.updater.get(), &AppUpdater::download_finished);
        UpdateInfo info = h.info_for(QStringLiteral("/dl/setup.exe"), sha256_hex(INSTALLER));
        // The stated size is an inclusive limit: 26 bytes announced and 26 received must pass.
        info.size = INSTALLER.size();
        h.updater->download_update(info);
        QVERIFY(finished.wait());
        QCOMPARE(test::read_file(finished.at(0).at(0).toString()), INSTALLER);
    }

    void temporary_file_removed_during_the_download()
    {
        Harness h;
        FakeResponse slow = FakeResponse::text({});
        // The pause leaves the download open after the first five bytes, so the file can be taken
        // away while more data is still to come.
        slow.chunks = {INSTALLER.left(5), INSTALLER.mid(5)};
        slow.chunk_delay_ms = 300;
        h.server.route("GET", QStringLiteral("/dl/setup.exe"), slow);
        QSignalSpy failed(h.updater.get(), &AppUpdater::download_failed);
        QSignalSpy progress(h.updater.get(), &AppUpdater::download_progress);
        h.updater->download_update(h.info_for(QStringLiteral("/dl/setup.exe"), sha256_hex(INSTALLER)));
        const QString temp = QDir(h.updates_dir()).filePath(QStringLiteral("setup.exe.download"));
        // The file exists as soon as download_update returns, before the event loop has run. Its
        // name is the final name with ".download" added.
        QVERIFY(QFileInfo::exists(temp));
        QVERIFY(QFile::remove(temp));
        QVERIFY(failed.wait(5000));
        // Losing the file ends the download with a message of its own. Carrying on would risk
        // presenting an installer with its first bytes missing.
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Update download state was lost."));
        QCOMPARE(h.update_files(), QStringList());
    }

    void unwritable_temporary_file_fails_before_fetching()
    {
        Harness h;
        h.server.route("GET", QStringLiteral("/dl/setup.exe"), FakeResponse::text(INSTALLER));
        // A folder where the temporary file belongs cannot be opened as a file.
        QVERIFY(QDir().mkpath(QDir(h.updates_dir()).filePath(QStringLiteral("setup.exe.download"))));
        QSignalSpy failed(h.updater.get(), &AppUpdater::download_failed);
        h.updater->download_update(h.info_for(QStringLiteral("/dl/setup.exe"), sha256_hex(INSTALLER)));
        // Opening the temporary file comes before the request, so the failure is reported inside
        // the call and the server sees nothing. The text comes from the system and is only checked
        // for being present.
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QVERIFY(!h.updater->is_busy());
        QTest::qWait(50);
        QCOMPARE(h.server.request_count(), 0);
    }

    void insecure_installer_address_is_never_fetched()
    {
        Harness h;
        UpdateInfo info = h.info_for(QStringLiteral("/dl/setup.exe"), sha256_hex(INSTALLER));
        info.installer_url = QStringLiteral("http://cdn.example/setup.exe");
        QSignalSpy failed(h.updater.get(), &AppUpdater::download_failed);
        h.updater->download_update(info);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
            QStringLiteral("Update address must use https: http://cdn.example/setup.exe"));
        // The refusal may come before or after the updates folder is created; either is accepted
        // as long as no file is in it.
        QVERIFY(!QFileInfo::exists(h.updates_dir()) || h.update_files().isEmpty());
    }

    void encoded_path_in_the_name_stays_in_the_updates_folder()
    {
        Harness h;
        // The wildcard answers however the server decodes the odd path, so the download succeeds
        // and the test is about where the file is saved.
        h.server.route("GET", QStringLiteral("/dl/*"), FakeResponse::text(INSTALLER));
        QSignalSpy finished(h.updater.get(), &AppUpdater::download_finished);
        // Decoded, %2F is a slash, so the last part turns into "/../../x.exe". Joined to the
        // updates folder unchanged, that would climb two levels up and write outside it.
        h.updater->download_update(h.info_for(QStringLiteral("/dl/%2F..%2F..%2Fx.exe"), sha256_hex(INSTALLER)));
        QVERIFY(finished.wait());
        const QFileInfo saved(finished.at(0).at(0).toString());
        // Compares the folder alone; the exact file name the updater derives is left open.
        QCOMPARE(saved.absolutePath(), QFileInfo(h.updates_dir()).absoluteFilePath());
        QVERIFY(!QFileInfo::exists(QDir(h.data.path()).filePath(QStringLiteral("x.exe"))));
    }

    void second_download_while_one_runs_is_ignored()
    {
        Harness h;
        h.server.route("GET", QStringLiteral("/dl/setup.exe"), FakeResponse::text(INSTALLER).delayed(200));
        QSignalSpy finished(h.updater.get(), &AppUpdater::download_finished);
        QSignalSpy failed(h.updater.get(), &AppUpdater::download_failed);
        const UpdateInfo info = h.info_for(QStringLiteral("/dl/setup.exe"), sha256_hex(INSTALLER));
        h.updater->download_update(info);
        // The second call is dropped without any signal: it must neither restart the transfer nor
        // report a failure, as a listener would take that for the running download.
        h.updater->download_update(info);
        QVERIFY(finished.wait());
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(h.server.request_count(), 1);
    }

    void destroying_the_updater_mid_download_leaves_nothing()
    {
        Harness h;
        FakeResponse slow = FakeResponse::text({});
        slow.chunks = {INSTALLER.left(5), INSTALLER.mid(5)};
        slow.chunk_delay_ms = 500;
        h.server.route("GET", QStringLiteral("/dl/setup.exe"), slow);
        QSignalSpy progress(h.updater.get(), &AppUpdater::download_progress);
        h.updater->download_update(h.info_for(QStringLiteral("/dl/setup.exe"), sha256_hex(INSTALLER)));
        // Returns once some bytes have arrived, while the second piece is still half a second
        // away, so the updater is destroyed with a request open and a partial file on disk.
        QVERIFY(progress.wait());
        h.updater.reset();
        // Read straight after the destructor with no event loop in between, so the clean-up has to
        // happen in the destructor itself and not in a deferred call.
        QCOMPARE(h.update_files(), QStringList());
    }

    // ---- Hand-off

    void handoff_refusals_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("content");  // empty: no installer file
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("message");  // %1: the installer's path
        const QString good = sha256_hex(INSTALLER);
        // With exe_path left unset the program counts as not installed. The file and digest are
        // both good, so that alone causes the refusal, and the message tells the user where the
        // installer is.
        QTest::newRow("development build")
            << false << INSTALLER << good << "Development mode: installer downloaded to %1";
        QTest::newRow("installer missing") << true << QByteArray() << good << "Installer not found: %1";
        // The explicit length keeps the zero bytes, at which a plain string constructor would
        // stop. The digest belongs to INSTALLER and not to these bytes, so the expected message
        // also shows that the platform refusal comes before verification.
        QTest::newRow("Windows installer") << true << QByteArray("MZ\x90\0\3\0\0\0", 8) << good
                                           << "Automatic installer handoff is only supported on Windows.";
        QTest::newRow("no digest") << true << INSTALLER << QString()
                                   << "Downloaded installer failed SHA256 verification.";
        // Too short to be a SHA256 digest. It gets the same message as a missing one.
        QTest::newRow("malformed digest")
            << true << INSTALLER << QStringLiteral("abc") << "Downloaded installer failed SHA256 verification.";
    }
    void handoff_refusals()
    {
        QFETCH(bool, installed);
        QFETCH(QByteArray, content);
        QFETCH(QString, sha);
        QFETCH(QString, message);
        Harness h;
        if (installed)
            h.handoff->exe_path = QStringLiteral("/opt/zorv/zorv");
        const QString installer = QDir(h.data.path()).filePath(QStringLiteral("setup.exe"));
        if (!content.isEmpty())
            QVERIFY(test::write_file(installer, content));
        const platform::UpdateHandoffResult result = h.updater->prepare_silent_update(installer, sha);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message.contains(QLatin1String("%1")) ? message.arg(installer) : message);
        // A refusal must stop before the hand-off is asked to do anything, so no plan is recorded.
        QVERIFY(h.handoff->plans.isEmpty());
    }

    void handoff_plan()
    {
        Harness h;
        h.handoff->exe_path = QStringLiteral("/opt/zorv/zorv");
        const QString installer = QDir(h.data.path()).filePath(QStringLiteral("setup.exe"));
        QVERIFY(test::write_file(installer, INSTALLER));
        // The digest goes in upper case and the plan below holds it in lower case, so whatever
        // runs the plan can compare it with a plain lower-case digest.
        const platform::UpdateHandoffResult result
            = h.updater->prepare_silent_update(installer, sha256_hex(INSTALLER).toUpper());
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("Update helper started."));
        QCOMPARE(h.handoff->plans.size(), 1);
        const platform::UpdateHandoffPlan& plan = h.handoff->plans.first();
        // The plan names this very process, so the helper can tell which one is being updated.
        QCOMPARE(plan.pid, QCoreApplication::applicationPid());
        QCOMPARE(plan.installer_path, installer);
        QCOMPARE(plan.expected_sha256, sha256_hex(INSTALLER));
        QCOMPARE(plan.exe_path, QStringLiteral("/opt/zorv/zorv"));
        // Derived from exe_path by dropping the file name: "/opt/zorv/zorv" gives "/opt/zorv".
        QCOMPARE(plan.install_dir, QStringLiteral("/opt/zorv"));
        QCOMPARE(plan.launch_arg, QStringLiteral("--updated"));
        // The working folder is the updates folder even though this installer lies elsewhere, so
        // it does not follow from the installer's path.
        QCOMPARE(plan.work_dir, h.updates_dir());
    }
};

// The updater needs an event loop for its network replies but no windows, so a QCoreApplication is
// enough and the test runs without a display.
QTEST_GUILESS_MAIN(AppUpdaterTest)
#include "test_app_updater.moc"
