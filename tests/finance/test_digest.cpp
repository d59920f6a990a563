/*
 * Checks the SHA-256 class against known digests and then compares its two engine choices with
 * each other. One helper runs a hash from first byte to hex text, feeding the input whole or in
 * pieces. The portable engine fed in one go is the reference in the length sweep.
 */
#include "finance/finance_digest.h"

#include <QRandomGenerator>
#include <QTest>

using namespace zorv::finance;

namespace {

// With a chunk size the last piece may be shorter: 10 bytes in chunks of 7 go in as 7 and 3.
QString digest_of(const QByteArray& data, Sha256::Engine engine, int chunk = 0)
{
    Sha256 hash(engine);
    if (chunk <= 0) {
        hash.update(data.constData(), static_cast<std::size_t>(data.size()));
    } else {
        for (qsizetype at = 0; at < data.size(); at += chunk)
            hash.update(data.constData() + at, static_cast<std::size_t>(std::min<qsizetype>(chunk, data.size() - at)));
    }
    return hash.finish_hex();
}

}  // namespace

class FinanceDigestTest final : public QObject
{
    Q_OBJECT
private slots:
    void known_digests_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc") << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // 56 bytes plus the marker byte and the 8-byte length make 65, one more than a block, so
        // the padding needs a second block.
        QTest::newRow("two blocks of padding") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                               << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
        QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                     << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    }
    void known_digests()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QCOMPARE(digest_of(data, Sha256::Engine::Best), expected);
        QCOMPARE(digest_of(data, Sha256::Engine::Portable), expected);
        QCOMPARE(digest_of(data, Sha256::Engine::Best, 7), expected);
    }

    void engines_agree_on_every_length()
    {
        // The fixed seed makes a failure repeatable.
        QRandomGenerator random(20250301);
        for (int length = 0; length <= 300; ++length) {
            QByteArray data(length, Qt::Uninitialized);
            for (char& c : data)
                c = static_cast<char>(random.bounded(256));
            const QString portable = digest_of(data, Sha256::Engine::Portable);
            QCOMPARE(digest_of(data, Sha256::Engine::Best), portable);
            // Chunks run from 1 to 65 bytes, below, at and above the 64-byte block.
            QCOMPARE(digest_of(data, Sha256::Engine::Best, 1 + length % 65), portable);
        }
    }
};

QTEST_GUILESS_MAIN(FinanceDigestTest)
#include "test_digest.moc"
