/*
 * Checks the text and target-list helpers behind server monitoring: which cost items and server
 * records yield targets to ping, how automatic and manual targets are merged, and what labels,
 * hints and tooltips go with them. Two builders fill plain structs, each test changes the fields
 * it cares about, and results are compared whole, so order and separators matter as much as
 * content. Tests with a matching _data slot run once for each row of that table. No state passes
 * from one test to another.
 */
#include "core/dashboard_core/server_targets.h"
#include "test_env.h"

#include <QDir>
#include <QTest>

using namespace zorv;

namespace {

// The defaults describe an item that counts as a server: the server tag together with the cost
// category. Tests break one of the two to get an item that must be refused. The monthly billing
// from 2024-01-15 is what the renewal dates in the tooltip test are worked out from.
SubscriptionItem server_item(const QString& name, const QString& tag = QStringLiteral("服务器"),
    const QString& category = QStringLiteral("cost"))
{
    SubscriptionItem item;
    item.id = name;
    item.name = name;
    item.category = category;
    item.billing_type = QStringLiteral("monthly");
    item.start_date = QStringLiteral("2024-01-15");
    item.tag = tag;
    return item;
}

// The id is taken from the target, so two records built for the same host also share an id.
ServerRecord record(const QString& name, const QString& provider, const QString& target,
    const QString& cycle = QStringLiteral("yearly"), double amount = 99.0)
{
    ServerRecord r;
    r.id = target;
    r.name = name;
    r.provider = provider;
    r.target = target;
    r.billing_amount = amount;
    r.billing_cycle = cycle;
    r.currency = QStringLiteral("USD");
    return r;
}

}  // namespace

class ServerTargetsTest final : public QObject
{
    Q_OBJECT
private slots:
    void server_items_and_their_targets()
    {
        test::TempDataDir dir;
        // The list holds a padded name, a wrong tag, a repeat of the first name once trimmed, an
        // empty name, a wrong category, a name that starts like a command option, and an ordinary
        // host. Three targets remain, in order of first appearance.
        const QList<SubscriptionItem> items = {
            server_item(QStringLiteral(" a.example ")),
            server_item(QStringLiteral("b.example"), QStringLiteral("软件")),
            server_item(QStringLiteral("a.example")),
            server_item(QStringLiteral("")),
            server_item(QStringLiteral("c.example"), QStringLiteral("服务器"), QStringLiteral("income")),
            server_item(QStringLiteral("-oProxyCommand=x")),
            server_item(QStringLiteral("d.example")),
        };
        // Items 1 and 4 each fail on a single condition, the tag and the category, which shows
        // that both are needed.
        QVERIFY(_is_server_subscription(items[0]));
        QVERIFY(!_is_server_subscription(items[1]));
        QVERIFY(!_is_server_subscription(items[4]));
        // A name ping cannot take stays: the monitor shows it as no valid address.
        QCOMPARE(_subscription_server_targets(items),
            (QStringList {
                QStringLiteral("a.example"), QStringLiteral("-oProxyCommand=x"), QStringLiteral("d.example")}));
    }

    void record_targets()
    {
        // Switching monitoring off is the sole reason this record is left out, since its target is
        // an ordinary host name.
        auto off = record({}, {}, QStringLiteral("off.example"));
        off.monitor_enabled = false;
        // The padded and the plain x.example become one target after trimming, in the place of the
        // first. The target with an inner blank stays in the list, as automatic targets are not
        // filtered by form.
        const QList<ServerRecord> records
            = {record({}, {}, QStringLiteral(" x.example")), off, record({}, {}, QStringLiteral("x.example")),
                record({}, {}, QStringLiteral("bad target")), record({}, {}, QStringLiteral("y.example"))};
        QCOMPARE(_server_record_targets(records),
            (QStringList {QStringLiteral("x.example"), QStringLiteral("bad target"), QStringLiteral("y.example")}));
    }

    // The first list is automatic and the second manual. The name b is in both and keeps the
    // automatic flag, so the automatic list must be taken first. Repeats inside either list are
    // dropped, and A survives next to a because names are compared with case.
    void merge_marks_automatic_targets()
    {
        // An automatic target ping cannot take is kept, a manual one is not.
        const auto merged = _merge_monitor_targets(
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("My VPS"), QStringLiteral("a")},
            {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("-c"), QStringLiteral("c"), QStringLiteral("A")});
        const QList<MonitorTarget> expected = {{QStringLiteral("a"), true}, {QStringLiteral("b"), true},
            {QStringLiteral("My VPS"), true}, {QStringLiteral("c"), false}, {QStringLiteral("A"), false}};
        QCOMPARE(merged, expected);
    }

    // The label falls back from name to provider to target. The detail hint leaves out the target
    // when the label already shows it, while the tooltip repeats it on its own line.
    void record_metadata_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("cycle");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("tooltip");
        // With neither name nor provider the address becomes the label, so the hint starts
        // directly with the billing text.
        QTest::newRow("target only") << ""
                                     << ""
                                     << "yearly" << 99.0 << "en"
                                     << "1.2.3.4"
                                     << "Yearly · USD 99"
                                     << "1.2.3.4\n1.2.3.4\nYearly · USD 99";
        QTest::newRow("provider as label") << ""
                                           << "Vultr"
                                           << "monthly" << 4.99 << "zh"
                                           << "Vultr" << QStringLiteral("1.2.3.4 · 按月 · USD 4.99")
                                           << QStringLiteral("Vultr\n1.2.3.4\nVultr\n按月 · USD 4.99");
        // A cycle without a translated text, such as weekly, is shown as it was stored.
        QTest::newRow("large amount") << "db"
                                      << ""
                                      << "weekly" << 2000000.0 << "en"
                                      << "db"
                                      << "1.2.3.4 · weekly · USD 2e+06"
                                      << "db\n1.2.3.4\nweekly · USD 2e+06";
        // The same yearly that reads "Yearly" in English stays in lower case here, because an
        // unknown language also falls back to the stored word.
        QTest::newRow("tiny amount, unknown language") << "db"
                                                       << ""
                                                       << "yearly" << 0.00005 << "pt"
                                                       << "db"
                                                       << "1.2.3.4 · yearly · USD 5e-05"
                                                       << "db\n1.2.3.4\nyearly · USD 5e-05";
    }
    void record_metadata()
    {
        QFETCH(QString, name);
        QFETCH(QString, provider);
        QFETCH(QString, cycle);
        QFETCH(double, amount);
        QFETCH(QString, lang);
        QFETCH(QString, label);
        QFETCH(QString, detail);
        QFETCH(QString, tooltip);
        const auto map
            = _server_record_target_metadata({record(name, provider, QStringLiteral("1.2.3.4"), cycle, amount)}, lang);
        // The size is checked first because value() on a missing key would return a default entry
        // and blur the cause of a failure.
        QCOMPARE(map.size(), 1);
        const auto meta = map.value(QStringLiteral("1.2.3.4"));
        QCOMPARE(meta.label, label);
        QCOMPARE(meta.detail_hint, detail);
        QCOMPARE(meta.tooltip, tooltip);
        QCOMPARE(meta.source, QStringLiteral("server_record"));
    }

    // Two records for the same target leave one entry, and the later one wins. A record whose
    // target is blank after trimming adds none. The note is trimmed too and forms the last line of
    // the tooltip.
    void metadata_note_and_replacement()
    {
        auto first = record(QStringLiteral("one"), {}, QStringLiteral("h"));
        auto second = record(QStringLiteral("two"), {}, QStringLiteral("h"));
        second.note = QStringLiteral(" Tokyo ");
        const auto map = _server_record_target_metadata(
            {first, second, record({}, {}, QStringLiteral("  "))}, QStringLiteral("en"));
        QCOMPARE(map.size(), 1);
        QCOMPARE(map.value(QStringLiteral("h")).label, QStringLiteral("two"));
        QCOMPARE(map.value(QStringLiteral("h")).note_hint, QStringLiteral("Tokyo"));
        QVERIFY(map.value(QStringLiteral("h")).tooltip.endsWith(QStringLiteral("\nTokyo")));
    }

    // The format follows printf's %g with six significant digits: 123456.7 is rounded to 123457,
    // while 2000000 needs an exponent of 6 and so turns into 2e+06. Below 0.0001 the exponent form
    // is used as well.
    void general_numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 99.0 << "99";
        QTest::newRow("fraction") << 4.99 << "4.99";
        QTest::newRow("million") << 2000000.0 << "2e+06";
        QTest::newRow("tiny") << 0.00005 << "5e-05";
        QTest::newRow("six digits") << 123456.7 << "123457";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void general_numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(general_number_text(value), text);
    }

    // Either sign of failure is enough for the offline text: a negative latency in spite of a true
    // flag, or a false flag in spite of a latency of 20. Latency is cut to whole milliseconds, so
    // 23.7 gives 23 and not 24.
    void status_texts()
    {
        QCOMPARE(_server_item_status_text(QStringLiteral("en"), true, -1), QStringLiteral("Offline"));
        QCOMPARE(_server_item_status_text(QStringLiteral("zh"), false, 20), QStringLiteral("离线"));
        QCOMPARE(_server_item_status_text(QStringLiteral("en"), true, 23.7), QStringLiteral("23 ms"));
    }

    void meta_text_and_tooltip()
    {
        test::TempDataDir dir;
        auto item = server_item(QStringLiteral("jp.example"));
        item.notes = QStringLiteral("Japan");
        // Note, country and extra text all read Japan, so the number of repeats tells how many
        // parts were joined: two here, one without the extra text, and three in the tooltip below.
        QCOMPARE(_server_item_meta_text(item, QStringLiteral("jp"), QStringLiteral("en"), QStringLiteral("Japan")),
            QStringLiteral("Japan · Japan"));
        item.notes = QStringLiteral(" Japan ");
        QCOMPARE(_server_item_meta_text(item, QStringLiteral("jp"), QStringLiteral("en")), QStringLiteral("Japan"));
        // With no note, no country and no extra text, a generic server label fills the line
        // instead of leaving it empty.
        QCOMPARE(_server_item_meta_text(server_item(QStringLiteral("x")), QString(), QStringLiteral("zh")),
            QStringLiteral("服务器节点"));

        // The date is passed in to keep the countdown fixed: monthly from 2024-01-15, seen on
        // 2024-03-10, renews on 2024-03-15, five days ahead.
        const QString tooltip = _server_item_tooltip(
            item, QStringLiteral("jp"), QStringLiteral("en"), QStringLiteral("Japan"), QDate(2024, 3, 10));
        QCOMPARE(tooltip,
            QStringLiteral("<div style=\"white-space:nowrap;\"><div style=\"color:#f5f5f4; font-weight:600;\">"
                           "Japan · Japan · Japan</div><div style=\"margin-top:4px;\">"
                           "<div style=\"color:#e5e7eb;\"><b>Next renewal</b>: 2024-03-15</div>"
                           "<div style=\"color:#ef4444;\">Auto renews in 5 days</div></div></div>"));

        // The note holds markup characters that must come out escaped, as the tooltip is HTML. An
        // income item has no renewal date, so the text for missing expiry information replaces the
        // countdown.
        auto plain = server_item(QStringLiteral("x"));
        plain.notes = QStringLiteral("<b>&");
        plain.category = QStringLiteral("income");
        QCOMPARE(_server_item_tooltip(plain, QString(), QStringLiteral("zh")),
            QStringLiteral("<div style=\"white-space:nowrap;\"><div style=\"color:#f5f5f4; font-weight:600;\">"
                           "&lt;b&gt;&amp;</div><div style=\"margin-top:4px;\">"
                           "<div style=\"color:#a8a29e; margin-top:4px;\">无到期信息</div></div></div>"));
    }

    // Parts are joined in the order latency, country, origin, and empty ones leave no separator
    // behind. The flag picks the origin text, which is present in both results.
    void monitor_detail_line()
    {
        QCOMPARE(_monitor_detail_text(
                     QStringLiteral("h"), QStringLiteral("de"), true, QStringLiteral("en"), QStringLiteral("12 ms")),
            QStringLiteral("12 ms · Germany · From cost items"));
        QCOMPARE(_monitor_detail_text(QStringLiteral("h"), QString(), false, QStringLiteral("zh")),
            QStringLiteral("手动添加"));
    }
};

// Creates a main function with a core application and no GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ServerTargetsTest)
#include "test_server_targets.moc"
