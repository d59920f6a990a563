/*
 * Tests how a monitor target is turned into a two-letter country code. The early slots check the
 * text rules alone: code clean-up, free-text hints, domain endings, address classes and labels.
 * The later ones run the whole chain, which tries the hint, then the domain, and only then asks
 * two geolocation services in turn about an address. Those services are replaced by a loopback
 * server through environment variables, and the server's request log shows what was sent.
 */
#include "core/dashboard_core/country_resolver.h"
#include "fake_http_server.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <thread>

using namespace zorv;

namespace {

// Runs the blocking resolver the way the program does: off the GUI thread.
QString resolve_on_worker(const QString& target, const QString& hint = {})
{
    // The worker writes this local through a reference. join() both waits and makes the write
    // visible, so no lock is needed. The calling thread is blocked meanwhile, so the fake server
    // has to answer without help from this thread's event loop.
    QString result;
    std::thread worker([&] { result = _resolve_target_country_code(target, hint); });
    worker.join();
    return result;
}

// Both geolocation services played by one loopback server: the first under
// /a, the second under /b.
struct FakeServices
{
    // Must stay the first member: the two overrides below read its address while they are
    // initialised. Members are destroyed in reverse order, so the overrides end before the server
    // does.
    test::FakeHttpServer server;
    test::ScopedEnv first {GEOIP_PRIMARY_BASE_URL_ENV, (server.base_url() + QStringLiteral("/a")).toUtf8()};
    test::ScopedEnv second {GEOIP_SECONDARY_BASE_URL_ENV, (server.base_url() + QStringLiteral("/b")).toUtf8()};
};

}  // namespace

// The slots that reach the services build their own FakeServices, so request counts start at zero.
// The host resolver override and the remembered lookup misses live outside this class and have to
// be reset by the test that touches them.
class CountryResolverTest final : public QObject
{
    Q_OBJECT
private slots:
    // A code is trimmed and lower-cased, and must then be exactly two ASCII letters. Anything else
    // gives an empty string.
    void normalize_code_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("upper") << "US"
                               << "us";
        QTest::newRow("blanks") << " jp\u3000"
                                << "jp";
        // No attempt is made to shorten or translate: "usa" is rejected here, while the hint rule
        // accepts it as a word.
        QTest::newRow("three letters") << "usa"
                                       << "";
        QTest::newRow("digits") << "1a"
                                << "";
        // Two characters that Unicode counts as letters, so a check of length and letter class
        // alone would let them through.
        QTest::newRow("non-ASCII letters") << QStringLiteral("日本") << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void normalize_code()
    {
        QFETCH(QString, value);
        QFETCH(QString, code);
        QCOMPARE(_normalize_country_code(value), code);
    }

    // Chinese names match anywhere in the text, while Latin ones need word boundaries where a
    // short name could sit inside another word. The order of the rules decides between several
    // matches, not the position in the text.
    void hint_rule_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("code");
        // Hong Kong stands first in the text, yet China wins because its rule is tried earlier.
        // The next row shows the same with the Chinese names.
        QTest::newRow("china before hong kong") << "Hong Kong via China"
                                                << "cn";
        QTest::newRow("中国 before 香港") << QStringLiteral("香港 中国") << "cn";
        QTest::newRow("香港 alone") << QStringLiteral("香港节点") << "hk";
        QTest::newRow("UK any case") << "Uk"
                                     << "gb";
        QTest::newRow("GB as a code") << " GB "
                                      << "gb";
        QTest::newRow("EU as a code") << "EU"
                                      << "eu";
        QTest::newRow("australian") << "Australian region"
                                    << "au";
        // Guards the word boundary: "Ukraine" starts with "uk", and "Busan" in the next row
        // contains "usa".
        QTest::newRow("Ukraine is not gb") << "Ukraine"
                                           << "";
        QTest::newRow("Busan is not us") << "Busan node"
                                         << "";
        // The comma, blank and hyphen around "uk" all count as word boundaries.
        QTest::newRow("uk as a word in a sentence") << "london, uk-south"
                                                    << "gb";
        // A bare code such as "us" counts only when it is the whole hint, since it is also an
        // ordinary English word. "uk" is a keyword in its own right and is found inside a
        // sentence.
        QTest::newRow("code among words") << "US east"
                                          << "";
        // Chinese characters have to count as a boundary for Latin words. A Unicode-aware word
        // test would treat 房 as a letter and miss "usa" here.
        QTest::newRow("Latin word beside Chinese") << QStringLiteral("机房usa") << "us";
        QTest::newRow("two words") << "United States"
                                   << "us";
        QTest::newRow("empty") << "  "
                               << "";
        QTest::newRow("Chinese inside text") << QStringLiteral("位于日本东京") << "jp";
    }
    void hint_rule()
    {
        QFETCH(QString, hint);
        QFETCH(QString, code);
        QCOMPARE(_country_code_from_hint(hint), code);
    }

    void domain_rule_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("code");
        QTest::newRow("scheme, port and path") << "https://Node1.Example.DE:8443/status"
                                               << "de";
        // "io" has two letters and is formally a country domain, but it is in general use, so it
        // must not be read as a location.
        QTest::newRow("generic io") << "api.example.io"
                                    << "";
        QTest::newRow("generic com") << "example.com"
                                     << "";
        QTest::newRow("IPv4") << "8.8.8.8"
                              << "";
        QTest::newRow("IPv6") << "2001:4860::8888"
                              << "";
        QTest::newRow("Chinese label") << QStringLiteral("例子.中国") << "";
        // A fully qualified name may end in a dot. Without dropping it the last label would be
        // empty.
        QTest::newRow("trailing dot") << "host.jp."
                                      << "jp";
        QTest::newRow("bare label") << "de"
                                    << "de";
        QTest::newRow("empty") << ""
                               << "";
    }
    void domain_rule()
    {
        QFETCH(QString, target);
        QFETCH(QString, code);
        QCOMPARE(_country_code_from_target_hint(target), code);
    }

    // The hint is the more specific statement: a .de host described as "Tokyo, Japan" gives jp. A
    // hint that matches nothing falls through to the domain, and with .com there is no answer
    // left.
    void inference_prefers_the_hint()
    {
        QCOMPARE(_infer_target_country_code(QStringLiteral("a.example.de"), QStringLiteral("Tokyo, Japan")),
            QStringLiteral("jp"));
        QCOMPARE(_infer_target_country_code(QStringLiteral("a.example.de")), QStringLiteral("de"));
        QCOMPARE(_infer_target_country_code(QStringLiteral("a.example.com"), QStringLiteral("nothing")), QString());
    }

    void literal_ip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("literal");
        QTest::newRow("ipv4") << "1.2.3.4" << true;
        QTest::newRow("leading zero") << "01.2.3.4" << false;
        QTest::newRow("above 255") << "1.2.3.256" << false;
        QTest::newRow("three parts") << "1.2.3" << false;
        QTest::newRow("ipv6") << "2001:db8::1" << true;
        // A zone index is allowed on IPv6 but must not be empty. Brackets belong to URLs and not
        // to the address, so "[::1]" is refused below.
        QTest::newRow("ipv6 with zone") << "fe80::1%eth0" << true;
        QTest::newRow("empty zone") << "fe80::1%" << false;
        QTest::newRow("bracketed") << "[::1]" << false;
        QTest::newRow("host") << "example.com" << false;
    }
    void literal_ip()
    {
        QFETCH(QString, text);
        QFETCH(bool, literal);
        QCOMPARE(_is_literal_ip(text), literal);
    }

    // True means that the address is not worth a geolocation request, because it does not belong
    // to a single public place.
    void special_addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("this network") << "0.1.2.3" << true;
        QTest::newRow("10/8") << "10.20.30.40" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("link-local") << "169.254.1.1" << true;
        // The /12 block fixes the first 12 bits, which covers 172.16 to 172.31. The three rows
        // test both ends and the first address beyond, 172.32.0.1.
        QTest::newRow("172.16/12 low") << "172.16.0.1" << true;
        QTest::newRow("172.16/12 high") << "172.31.255.255" << true;
        QTest::newRow("172.32 is public") << "172.32.0.1" << false;
        QTest::newRow("192.168/16") << "192.168.1.1" << true;
        QTest::newRow("TEST-NET-1") << "192.0.2.10" << true;
        QTest::newRow("TEST-NET-2") << "198.51.100.7" << true;
        QTest::newRow("TEST-NET-3") << "203.0.113.99" << true;
        QTest::newRow("benchmarking") << "198.19.255.1" << true;
        QTest::newRow("multicast") << "224.0.0.251" << true;
        QTest::newRow("reserved") << "240.0.0.1" << true;
        QTest::newRow("broadcast") << "255.255.255.255" << true;
        // Carrier-grade shared space is deliberately expected as not special, although it is not
        // publicly routed either.
        QTest::newRow("shared space not skipped") << "100.64.0.1" << false;
        QTest::newRow("public v4") << "8.8.8.8" << false;
        QTest::newRow("unspecified v6") << "::" << true;
        QTest::newRow("loopback v6") << "::1" << true;
        // The mapped form is skipped as a class, even though the IPv4 address inside it is a
        // public one.
        QTest::newRow("IPv4-mapped") << "::ffff:8.8.8.8" << true;
        QTest::newRow("documentation v6") << "2001:db8::1" << true;
        QTest::newRow("unique local") << "fd12:3456::1" << true;
        QTest::newRow("link-local v6") << "fe80::1" << true;
        QTest::newRow("multicast v6") << "ff02::1" << true;
        QTest::newRow("IETF block v6") << "2001::1" << true;
        QTest::newRow("public v6") << "2606:4700:4700::1111" << false;
        QTest::newRow("public v6 with zone") << "2606:4700:4700::1111%eth0" << false;
        // Text that cannot be parsed counts as special, so an unresolved host name passed here
        // leads to no request.
        QTest::newRow("not an address") << "example.com" << true;
    }
    void special_addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, skipped);
        QCOMPARE(is_special_purpose_address(address), skipped);
    }

    // A target is refused when it is empty, starts with a dash, or contains a blank or control
    // character anywhere.
    void safe_targets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("safe");
        QTest::newRow("host") << "srv1.example.com" << true;
        QTest::newRow("ipv6") << "2001:db8::1" << true;
        // A leading dash would make a command-line tool read the target as an option and not as a
        // host.
        QTest::newRow("option") << "-f" << false;
        QTest::newRow("option with value") << "-c100 host" << false;
        QTest::newRow("inner blank") << "host name" << false;
        QTest::newRow("tab") << "host\tname" << false;
        // The newline is a reason to refuse and is not trimmed away, unlike the blanks around
        // country codes and hints.
        QTest::newRow("newline") << "host\n" << false;
        // Blanks outside ASCII count too, so the check cannot be limited to space, tab and
        // newline.
        QTest::newRow("no-break space") << QStringLiteral("host\u00a0x") << false;
        QTest::newRow("control") << QStringLiteral("host\u0007") << false;
        QTest::newRow("empty") << "" << false;
    }
    void safe_targets()
    {
        QFETCH(QString, target);
        QFETCH(bool, safe);
        QCOMPARE(is_safe_monitor_target(target), safe);
    }

    // The label falls back in steps: the name in the asked language, the English name, the code in
    // capitals. Only an invalid code gives an empty label.
    void country_labels_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("label");
        QTest::newRow("JP in German") << "JP"
                                      << "de"
                                      << "Japan";
        // Portuguese has no names of its own here, so the English one is used.
        QTest::newRow("kr outside the seven") << "kr"
                                              << "pt"
                                              << "South Korea";
        QTest::newRow("kr in Korean") << "kr"
                                      << "ko" << QStringLiteral("대한민국");
        // "br" is a well-formed code without a stored name, so the user sees "BR" and not an empty
        // field.
        QTest::newRow("code without a name") << "br"
                                             << "en"
                                             << "BR";
        QTest::newRow("invalid") << "bra"
                                 << "en"
                                 << "";
        QTest::newRow("gb in zh") << "gb"
                                  << "zh" << QStringLiteral("英国");
    }
    void country_labels()
    {
        QFETCH(QString, code);
        QFETCH(QString, lang);
        QFETCH(QString, label);
        QCOMPARE(_country_label(code, lang), label);
    }

    // Both services point to a loopback port where no test server is started, so the codes below
    // can come only from the hint or the domain.
    void resolution_offline_stages_need_no_network()
    {
        test::ScopedEnv first(GEOIP_PRIMARY_BASE_URL_ENV, QByteArray("http://127.0.0.1:9"));
        test::ScopedEnv second(GEOIP_SECONDARY_BASE_URL_ENV, QByteArray("http://127.0.0.1:9"));
        QCOMPARE(resolve_on_worker(QStringLiteral("https://a.example.de:8443/x")), QStringLiteral("de"));
        // An address has no country ending, so the hint alone decides and the services are not
        // needed.
        QCOMPARE(resolve_on_worker(QStringLiteral("8.8.8.8"), QStringLiteral("Singapore")), QStringLiteral("sg"));
        // From here on the targets are local, private, malformed or empty. They end without a
        // code, which is a normal result and not an error.
        QCOMPARE(resolve_on_worker(QStringLiteral("localhost")), QString());
        QCOMPARE(resolve_on_worker(QStringLiteral("192.168.1.10")), QString());
        QCOMPARE(resolve_on_worker(QStringLiteral("-f")), QString());
        QCOMPARE(resolve_on_worker(QString()), QString());
    }

    // Calls the resolver directly and not through resolve_on_worker, because the thread is what is
    // tested. The domain stage still answers, while an address that would need a service gives an
    // empty code so that the interface does not block.
    void resolution_on_the_gui_thread_stays_offline()
    {
        test::ScopedEnv first(GEOIP_PRIMARY_BASE_URL_ENV, QByteArray("http://127.0.0.1:9"));
        QCOMPARE(_resolve_target_country_code(QStringLiteral("a.example.fr")), QStringLiteral("fr"));
        QCOMPARE(_resolve_target_country_code(QStringLiteral("8.8.8.8")), QString());
    }

    // The status column belongs to the first service only. The request count tells a direct answer
    // (1) from a move to the second service (2), which the code alone would not always show.
    void geolocation_replies_data()
    {
        QTest::addColumn<int>("first_status");
        QTest::addColumn<QByteArray>("first_body");
        QTest::addColumn<QByteArray>("second_body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("requests");
        QTest::newRow("first answers") << 200 << QByteArray(R"({"country_code": "DE"})")
                                       << QByteArray(R"({"country_code": "JP"})") << "de" << 1;
        // The second field is read when the first is null or, as in the next row, an empty string.
        // No further request is made.
        QTest::newRow("iso3166 when country_code is null")
            << 200 << QByteArray(R"({"country_code": null, "country_code_iso3166": "fr"})")
            << QByteArray(R"({"country_code": "JP"})") << "fr" << 1;
        QTest::newRow("iso3166 when country_code is empty")
            << 200 << QByteArray(R"({"country_code": "", "country_code_iso3166": "NL"})") << QByteArray("{}") << "nl"
            << 1;
        // "JPN" is present but invalid, so the reply is dropped as a whole: the usable "jp" beside
        // it is not read, and the second service's SG is the result.
        QTest::newRow("invalid country_code is no answer")
            << 200 << QByteArray(R"({"country_code": "JPN", "country_code_iso3166": "jp"})")
            << QByteArray(R"({"country_code": "SG"})") << "sg" << 2;
        // The status is checked before the body: the DE in an error reply is ignored.
        QTest::newRow("server error") << 500 << QByteArray(R"({"country_code": "DE"})")
                                      << QByteArray(R"({"country_code": "KR"})") << "kr" << 2;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << QByteArray(R"({"country_code": "kr"})") << "kr"
                                  << 2;
        QTest::newRow("array") << 200 << QByteArray(R"([{"country_code": "DE"}])")
                               << QByteArray(R"({"country_code": "KR"})") << "kr" << 2;
        // The bytes ff and fe cannot occur in UTF-8. An ordinary literal is used because a raw
        // string would not turn the escapes into bytes.
        QTest::newRow("invalid UTF-8") << 200 << QByteArray("{\"country_code\": \"\xff\xfe\"}")
                                       << QByteArray(R"({"country_code": "KR"})") << "kr" << 2;
        QTest::newRow("neither answers") << 404 << QByteArray("{}") << QByteArray(R"({"ip": "8.8.8.8"})") << "" << 2;
    }
    void geolocation_replies()
    {
        QFETCH(int, first_status);
        QFETCH(QByteArray, first_body);
        QFETCH(QByteArray, second_body);
        QFETCH(QString, code);
        QFETCH(int, requests);
        FakeServices fake;
        QVERIFY(fake.server.is_listening());
        // Exact paths are registered, so a change in how either address is built would leave the
        // request without its prepared reply.
        fake.server.route(
            "GET", QStringLiteral("/a/8.8.8.8/json/"), test::FakeResponse::json(first_body, first_status));
        fake.server.route("GET", QStringLiteral("/b/8.8.8.8"), test::FakeResponse::json(second_body));
        QCOMPARE(resolve_on_worker(QStringLiteral("8.8.8.8")), code);
        QCOMPARE(fake.server.request_count(), requests);
        // The count above is at least 1 in every row, so the log has a first entry. The expected
        // agent string is a fixed one and does not follow APP_VERSION.
        const auto first = fake.server.requests().first();
        QCOMPARE(first.header("User-Agent"), QByteArray("ZORV/1.0"));
    }

    // A silent service must cost a limited wait and not the answer. The log then confirms that the
    // first was asked before the second.
    void first_service_times_out_second_answers()
    {
        FakeServices fake;
        fake.server.route("GET", QStringLiteral("/a/*"), test::FakeResponse::never_answer());
        fake.server.route("GET", QStringLiteral("/b/*"), test::FakeResponse::json(R"({"country_code": "JP"})"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(resolve_on_worker(QStringLiteral("9.9.9.9")), QStringLiteral("jp"));
        // The limit covers the whole resolution, both services included, so the timeout of the
        // first has to stay well below 8 seconds.
        QVERIFY2(timer.elapsed() < 8000, "the first service was waited for too long");
        const auto requests = fake.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QStringLiteral("/a/9.9.9.9/json/"));
        QCOMPARE(requests[1].path, QStringLiteral("/b/9.9.9.9"));
    }

    // The redirect target starts with a slash, so it is resolved against the server root and
    // leaves the /a prefix behind.
    void redirects_are_followed()
    {
        FakeServices fake;
        fake.server.route(
            "GET", QStringLiteral("/a/1.1.1.1/json/"), test::FakeResponse::redirect(QStringLiteral("/moved")));
        fake.server.route("GET", QStringLiteral("/moved"), test::FakeResponse::json(R"({"country_code": "au"})"));
        QCOMPARE(resolve_on_worker(QStringLiteral("1.1.1.1")), QStringLiteral("au"));
    }

    // A zone such as %eth0 names a network interface of this machine. It means nothing to a remote
    // service, and its percent sign would also need escaping in a URL.
    void ipv6_zone_index_stays_out_of_the_path()
    {
        FakeServices fake;
        fake.server.route("GET", QStringLiteral("/a/*"), test::FakeResponse::json(R"({"country_code": "US"})"));
        QCOMPARE(resolve_on_worker(QStringLiteral("2606:4700:4700::1111%eth0")), QStringLiteral("us"));
        QCOMPARE(fake.server.request_count(), 1);
        QCOMPARE(fake.server.last_request().path, QStringLiteral("/a/2606:4700:4700::1111/json/"));
        // Looks at the request target as sent. An escaped zone would appear as %25eth0, so this
        // catches both the raw and the encoded form.
        QVERIFY(!fake.server.last_request().target.contains('%'));
    }

    // The wildcard route would answer US to any request, so an address that slipped through would
    // show up twice: as a code and in the request count.
    void special_addresses_are_never_sent()
    {
        FakeServices fake;
        fake.server.route("GET", QStringLiteral("/a/*"), test::FakeResponse::json(R"({"country_code": "US"})"));
        for (const char* target : {"127.0.0.1", "10.1.2.3", "fe80::1%eth0", "::1", "203.0.113.5", "localhost"})
            QCOMPARE(resolve_on_worker(QString::fromLatin1(target)), QString());
        QCOMPARE(fake.server.request_count(), 0);
    }

    // A failed name lookup is remembered, so a target that is polled repeatedly does not query DNS
    // each time. Clearing the record allows a new attempt.
    void host_names_resolve_once_per_session()
    {
        FakeServices fake;
        fake.server.route(
            "GET", QStringLiteral("/a/8.8.4.4/json/"), test::FakeResponse::json(R"({"country_code": "ca"})"));
        // Atomic because the resolver function runs on the worker thread while the test thread
        // reads the count.
        std::atomic<int> lookups {0};
        set_host_resolver_for_tests([&lookups](const QString& host) -> std::optional<QString> {
            ++lookups;
            if (host == QLatin1String("dns.example"))
                return QStringLiteral("8.8.4.4");
            return std::nullopt;
        });
        // Starts from an empty record, so that a miss left by an earlier test cannot swallow a
        // lookup counted here.
        clear_country_lookup_misses();
        QCOMPARE(resolve_on_worker(QStringLiteral("dns.example")), QStringLiteral("ca"));
        QCOMPARE(resolve_on_worker(QStringLiteral("nowhere.example")), QString());
        QCOMPARE(resolve_on_worker(QStringLiteral("nowhere.example")), QString());
        // Three resolutions but two lookups: one for dns.example, one for the first
        // nowhere.example; the repeat is answered from the remembered miss.
        QCOMPARE(lookups.load(), 2);
        clear_country_lookup_misses();
        QCOMPARE(resolve_on_worker(QStringLiteral("nowhere.example")), QString());
        QCOMPARE(lookups.load(), 3);
        // Targets with a scheme or a port are no host names.
        QCOMPARE(resolve_on_worker(QStringLiteral("dns.example:443")), QString());
        // Takes the override out again, since the lambda refers to the local counter and must not
        // be called after this slot ends.
        set_host_resolver_for_tests({});
        // Only dns.example produced an address, so only it reached the service. Neither the misses
        // nor the target with a port caused a request.
        QCOMPARE(fake.server.request_count(), 1);
    }
};

// The QCoreApplication created here belongs to the thread that runs the slots, which is what makes
// a direct call count as one from the GUI thread.
QTEST_GUILESS_MAIN(CountryResolverTest)
#include "test_country_resolver.moc"
