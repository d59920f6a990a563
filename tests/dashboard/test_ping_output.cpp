// Reading the ping command's output: iputils lines as this system prints
// them, the Windows command's English and Chinese lines, and bytes that are
// no valid text.

#include "dashboard/ping_output.h"

#include <QTest>

using namespace zorv;

namespace {

QByteArray u8(const char* text)
{
    // The copy stops at the first NUL and takes the literal's bytes as compiled, so the Chinese
    // rows reach the parser as UTF-8 only if the compiler encodes narrow strings that way.
    return QByteArray(text);
}

}  // namespace

// Two of the tests take their rows from the _data slot of the same name, the third has one fixed
// input. They hand plain bytes to the parsing functions, so no ping command runs.
class PingOutputTest : public QObject
{
    Q_OBJECT

private slots:
    // A row streams six values in the order of the columns below, and QTest asserts when a type
    // does not match its column. Plain literals for detail are stored as QString. Rows that are
    // not alive expect latency -1.
    void outcome_data()
    {
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<int>("latency");
        QTest::addColumn<QString>("detail");

        // iputils on Linux.
        QTest::newRow("iputils reply below one ms")
            << 0
            << u8("PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
                  "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.130 ms\n\n"
                  "--- 127.0.0.1 ping statistics ---\n"
                  "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
                  "rtt min/avg/max/mdev = 0.130/0.130/0.130/0.000 ms\n")
            << QByteArray() << true << 0 << "0 ms";
        // The fraction is cut, not rounded: 23.9 gives 23, and the 0.130 above gives 0, which
        // still counts as alive.
        QTest::newRow("iputils reply 23.9 ms") << 0 << u8("64 bytes from 1.1.1.1: icmp_seq=1 ttl=57 time=23.9 ms\n")
                                               << QByteArray() << true << 23 << "23 ms";
        // Standard output is empty here, so the reason has to be found in standard error.
        QTest::newRow("iputils name not known")
            << 2 << QByteArray() << u8("ping: nonexistent.invalid: Name or service not known\n") << false << -1
            << "DNS lookup failed";
        QTest::newRow("iputils resolver down")
            << 2 << QByteArray() << u8("ping: example.org: Temporary failure in name resolution\n") << false << -1
            << "DNS lookup failed";
        // "100% packet loss", without the parentheses of the Windows summary, is not read as a
        // timeout, which leaves the general text Offline.
        QTest::newRow("iputils lost echo") << 1
                                           << u8("PING 10.255.255.1 (10.255.255.1) 56(84) bytes of data.\n\n"
                                                 "--- 10.255.255.1 ping statistics ---\n"
                                                 "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n")
                                           << QByteArray() << false << -1 << "Offline";
        // The unreachable line decides the text although the summary after it also reports full
        // loss.
        QTest::newRow("iputils destination unreachable")
            << 1
            << u8("PING 192.168.1.77 (192.168.1.77) 56(84) bytes of data.\n"
                  "From 192.168.1.5 icmp_seq=1 Destination Host Unreachable\n\n"
                  "--- 192.168.1.77 ping statistics ---\n"
                  "1 packets transmitted, 0 received, +1 errors, 100% packet loss, time 0ms\n")
            << QByteArray() << false << -1 << "Host unreachable";
        QTest::newRow("iputils broadcast refused")
            << 2 << QByteArray()
            << u8("ping: Do you want to ping broadcast? Then -b. If not, check your local firewall rules\n") << false
            << -1 << "Offline";
        // Being alive takes both exit code 0 and a readable time. This row has only the first, the
        // next one only the second.
        QTest::newRow("exit 0 without a reply time")
            << 0 << u8("PING host\n") << QByteArray() << false << -1 << "Offline";
        QTest::newRow("reply time but failed exit")
            << 1 << u8("time=5 ms\n") << QByteArray() << false << -1 << "Offline";

        // The Windows command, English.
        QTest::newRow("windows time<1ms")
            << 0 << u8("Reply from 10.0.0.1: bytes=32 time<1ms TTL=64\r\n") << QByteArray() << true << 1 << "1 ms";
        QTest::newRow("windows time=12.7 ms") << 0 << u8("Reply from 10.0.0.1: bytes=32 time=12.7 ms TTL=64\r\n")
                                              << QByteArray() << true << 12 << "12 ms";
        QTest::newRow("windows time=23ms")
            << 0 << u8("Reply from 8.8.8.8: bytes=32 time=23ms TTL=117\r\n") << QByteArray() << true << 23 << "23 ms";
        // The sentence and the (100% loss) summary are both present; the next row keeps only the
        // summary and shows that it is enough by itself.
        QTest::newRow("windows timed out") << 1
                                           << u8("Request timed out.\r\n\r\nPing statistics for 10.0.0.9:\r\n"
                                                 "    Packets: Sent = 1, Received = 0, Lost = 1 (100% loss),\r\n")
                                           << QByteArray() << false << -1 << "Request timed out";
        QTest::newRow("windows (100% loss) alone")
            << 1 << u8("    Packets: Sent = 1, Received = 0, Lost = 1 (100% loss),\r\n") << QByteArray() << false << -1
            << "Request timed out";
        // Half the echoes lost is no timeout, and with exit code 1 the host does not count as
        // alive either.
        QTest::newRow("windows (50% loss)") << 1 << u8("    Packets: Sent = 2, Received = 1, Lost = 1 (50% loss),\r\n")
                                            << QByteArray() << false << -1 << "Offline";
        QTest::newRow("windows could not find host")
            << 1 << u8("Ping request could not find host nohost. Please check the name and try again.\r\n")
            << QByteArray() << false << -1 << "DNS lookup failed";
        QTest::newRow("windows general failure")
            << 1 << u8("General failure.\r\n") << QByteArray() << false << -1 << "Host unreachable";
        // The exit code is 0 because something answered, so a check of that code alone would call
        // the host alive.
        QTest::newRow("windows unreachable with exit 0")
            << 0 << u8("Reply from 192.168.1.1: Destination host unreachable.\r\n") << QByteArray() << false << -1
            << "Host unreachable";
        // "Zeit=" is not a known marker, so the line ends as Offline in spite of exit code 0 and
        // its 23ms.
        QTest::newRow("windows german reply is not read")
            << 0 << u8("Antwort von 8.8.8.8: Bytes=32 Zeit=23ms TTL=117\r\n") << QByteArray() << false << -1
            << "Offline";

        // The Windows command, Chinese.
        QTest::newRow("chinese reply line alone") << 0 << u8("来自 8.8.8.8 的回复: 字节=32 时间=23ms TTL=117\r\n")
                                                  << QByteArray() << false << -1 << "Offline";
        // The first line is the one that gave Offline in the row before; the statistics after it
        // are what supply the 23.
        QTest::newRow("chinese statistics average")
            << 0
            << u8("来自 8.8.8.8 的回复: 字节=32 时间=23ms TTL=117\r\n\r\n"
                  "往返行程的估计时间(以毫秒为单位):\r\n    最短 = 23ms，最长 = 23ms，平均 = 23ms\r\n")
            << QByteArray() << true << 23 << "23 ms";
        QTest::newRow("chinese timed out")
            << 1 << u8("请求超时。\r\n") << QByteArray() << false << -1 << "Request timed out";
        QTest::newRow("chinese host not found") << 1 << u8("Ping 请求找不到主机 nohost。请检查该名称，然后重试。\r\n")
                                                << QByteArray() << false << -1 << "DNS lookup failed";
        // The parentheses hold only the percentage here, with no word for loss, and must still be
        // read as a timeout.
        QTest::newRow("chinese 100% lost") << 1 << u8("    数据包: 已发送 = 1，已接收 = 0，丢失 = 1 (100%)，\r\n")
                                           << QByteArray() << false << -1 << "Request timed out";
        QTest::newRow("chinese unreachable with exit 0") << 0 << u8("来自 192.168.1.1 的回复: 无法访问目标主机。\r\n")
                                                         << QByteArray() << false << -1 << "Host unreachable";

        // Numbers that do not fit.
        QTest::newRow("reply time beyond int")
            << 0 << u8("time=99999999999999999999999 ms\n") << QByteArray() << true << 2147483647 << "2147483647 ms";
        // Too many digits must not lose the match: this loss counts as full, just as the reply
        // time above is held at 2147483647, the largest 32-bit int.
        QTest::newRow("loss beyond any number")
            << 1 << u8("(99999999999999999999999% loss)\n") << QByteArray() << false << -1 << "Request timed out";
    }

    void outcome()
    {
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(bool, alive);
        QFETCH(int, latency);
        QFETCH(QString, detail);
        const PingOutcome got = ping_outcome(exit_code, out, err);
        QCOMPARE(got.is_alive, alive);
        QCOMPARE(got.latency_ms, latency);
        QCOMPARE(got.detail_text, detail);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // QString compares null and empty as equal, so this row does not tell them apart.
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("utf-8 kept") << u8("时间=1ms") << QString::fromUtf8("时间=1ms");
        // Only the two bad bytes go. The blanks on either side of them stay, which leaves two in a
        // row.
        QTest::newRow("stray bytes dropped") << QByteArray("ok \xff\xfe time=5 ms") << QStringLiteral("ok  time=5 ms");
        // The first two bytes of a three-byte character, as left by output that was cut off,
        // vanish without a replacement character.
        QTest::newRow("cut sequence dropped") << QByteArray("a\xe6\x97") << QStringLiteral("a");
        // Reading resumes right after the stray byte, so the characters before and after it
        // survive.
        QTest::newRow("bad byte inside chinese")
            << QByteArray("\xe6\x97\xb6\xff\xe9\x97\xb4") << QString::fromUtf8("时间");
        // These bytes follow the UTF-8 pattern for U+D800, a surrogate that valid UTF-8 may not
        // contain; all three go.
        QTest::newRow("encoded surrogate dropped") << QByteArray("x\xed\xa0\x80y") << QStringLiteral("xy");
        // C0 AF is an invalid two-byte spelling of the slash. Decoding it would give two slashes,
        // and one is expected.
        QTest::newRow("overlong slash dropped") << QByteArray("\xc0\xaf/") << QStringLiteral("/");
    }

    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decode_ping_output(bytes), text);
    }

    // The reply time survives bytes that are no text around it.
    void bad_bytes_lose_only_themselves()
    {
        const PingOutcome got
            = ping_outcome(0, QByteArray("64 bytes \xff\xfe from x: time=7.5 ms\n"), QByteArray("\xc3"));
        // The extra parentheses keep the macro from splitting the braced value at its commas. 7.5
        // is cut to 7.
        QCOMPARE(got, (PingOutcome {true, 7, QStringLiteral("7 ms")}));
    }
};

// No test needs an event loop, so they run without an application object.
QTEST_APPLESS_MAIN(PingOutputTest)
#include "test_ping_output.moc"
