// One blocking libcurl exchange against the loopback fake server: the answer
// limit, with and without a stated length, and a secure address to a peer
// that speaks no TLS.

#include "fake_http_server.h"
#include "platform/curl_transfer.h"

#include <QTest>

using namespace zorv;
using namespace zorv::test;
using namespace Qt::StringLiterals;

// Lets the outcome be stored as a test data column by addColumn and read back by QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(zorv::CurlTransferResult::Outcome)

class TestCurlTransfer final : public QObject
{
    Q_OBJECT

private slots:
    // The sizes lie on either side of the 10-byte limit set in the test: an answer of exactly 10
    // bytes is accepted, one of 11 is not.
    void the_answer_limit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("stated");  // Content-Length, else chunks
        QTest::addColumn<CurlTransferResult::Outcome>("outcome");
        QTest::newRow("at the limit, stated") << 10 << true << CurlTransferResult::Outcome::Done;
        QTest::newRow("past the limit, stated") << 11 << true << CurlTransferResult::Outcome::TooLarge;
        QTest::newRow("at the limit, in chunks") << 10 << false << CurlTransferResult::Outcome::Done;
        QTest::newRow("past the limit, in chunks") << 11 << false << CurlTransferResult::Outcome::TooLarge;
    }
    void the_answer_limit()
    {
        QFETCH(int, size);
        QFETCH(bool, stated);
        QFETCH(CurlTransferResult::Outcome, outcome);
        FakeHttpServer server;
        FakeResponse response = FakeResponse::text(QByteArray(size, 'x'));
        // Split in two so that no single chunk passes the limit: 11 bytes become 5 and 6. Only a
        // running total over the chunks can notice the excess.
        if (!stated) {
            response.chunks = {QByteArray(size / 2, 'x'), QByteArray(size - size / 2, 'x')};
            response.body.clear();
        }
        server.route("GET", u"/a"_s, response);
        CurlTransferRequest request;
        request.url = server.url(u"/a"_s);
        request.max_body_bytes = 10;
        // Keeps a proxy configured in the environment from coming between the test and the
        // loopback server.
        request.bypass_proxy = true;
        const CurlTransferResult result = run_curl_transfer(request);
        QCOMPARE(result.outcome, outcome);
        // An answer past the limit hands over no body at all, not its first 10 bytes.
        QCOMPARE(result.body.size(), outcome == CurlTransferResult::Outcome::Done ? size : 0);
    }

    // A stated length past the limit ends the exchange before the body.
    void a_stated_length_past_the_limit_is_refused_at_once()
    {
        FakeHttpServer server;
        // Only one byte is really sent. Counting received bytes could not pass the limit of 1024,
        // so TooLarge has to come from the stated length.
        server.route("GET", u"/a"_s, FakeResponse::text("x").with_header("Content-Length", "1000000000"));
        CurlTransferRequest request;
        request.url = server.url(u"/a"_s);
        request.max_body_bytes = 1024;
        request.timeout_seconds = 5;
        request.bypass_proxy = true;
        QCOMPARE(run_curl_transfer(request).outcome, CurlTransferResult::Outcome::TooLarge);
    }

    void https_to_a_peer_without_tls()
    {
        FakeHttpServer server;
        server.route("", u"/*"_s, FakeResponse::text("plain"));
        CurlTransferRequest request;
        // Built by hand to put https in front of the port where the server answers in plain HTTP,
        // so the TLS handshake fails.
        request.url = QUrl(u"https://127.0.0.1:%1/a"_s.arg(server.port()));
        request.timeout_seconds = 5;
        request.bypass_proxy = true;
        const CurlTransferResult result = run_curl_transfer(request);
        QCOMPARE(result.outcome, CurlTransferResult::Outcome::Failed);
        const QString head = u"A secure connection could not be made to 127.0.0.1: "_s;
        QVERIFY2(result.error.startsWith(head), qPrintable(result.error));
        QVERIFY2(result.error.size() > head.size(), qPrintable(result.error));  // the library's detail follows
    }
};

QTEST_GUILESS_MAIN(TestCurlTransfer)
#include "test_curl_transfer.moc"
