/*
 * Checks how server records and schedule events are cleaned when created, and what is later
 * derived from them. The create() factories trim text and fill in defaults, and the tests compare
 * the resulting public fields. Some tests then assign fields directly, which bypasses that
 * cleaning, to reach the display name fallback, equality and day counting. Values taken from the
 * clock or generated per record are checked by length, inequality or today's date instead of fixed
 * text.
 */
#include "core/dashboard_core/server_records.h"

#include <QTest>

using namespace zorv;

class ServerRecordsTest final : public QObject
{
    Q_OBJECT
private slots:
    void server_factory_cleans_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("cycle");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("amount_out");
        QTest::addColumn<QString>("cycle_out");
        QTest::addColumn<QString>("currency_out");
        // Negative amounts are raised to zero rather than refused.
        QTest::newRow("negative amount") << -12.5 << "monthly"
                                         << "USD" << 0.0 << "monthly"
                                         << "USD";
        QTest::newRow("cycle trimmed and lowered") << 5.0 << "  QuarTerly "
                                                   << "USD" << 5.0 << "quarterly"
                                                   << "USD";
        // Trimming comes before the default is chosen, so three spaces count as empty and give
        // "yearly".
        QTest::newRow("blank cycle") << 5.0 << "   "
                                     << "USD" << 5.0 << "yearly"
                                     << "USD";
        // The cycle is not limited to a fixed list: an unfamiliar word is kept, so code reading it
        // must cope with other values.
        QTest::newRow("foreign cycle passes") << 5.0 << "weekly"
                                              << "USD" << 5.0 << "weekly"
                                              << "USD";
        QTest::newRow("currency upper-cased") << 5.0 << "yearly"
                                              << " eur " << 5.0 << "yearly"
                                              << "EUR";
        QTest::newRow("empty currency") << 5.0 << "yearly"
                                        << "" << 5.0 << "yearly"
                                        << "CNY";
        // NaN compares false with everything, so a plain "less than zero" test would let it
        // through. It needs handling of its own to become 0.
        QTest::newRow("not-a-number amount") << std::nan("") << "yearly"
                                             << "USD" << 0.0 << "yearly"
                                             << "USD";
    }
    void server_factory_cleans()
    {
        QFETCH(double, amount);
        QFETCH(QString, cycle);
        QFETCH(QString, currency);
        QFETCH(double, amount_out);
        QFETCH(QString, cycle_out);
        QFETCH(QString, currency_out);
        // Trimming must cover Unicode blanks too: the ideographic space U+3000 before the provider
        // and the no-break space U+00A0 after the target.
        const auto record = ServerRecord::create(QStringLiteral(" Tokyo "), QStringLiteral("\u3000Vultr"),
            QStringLiteral(" 1.2.3.4\u00a0"), amount, cycle, currency);
        QCOMPARE(record.name, QStringLiteral("Tokyo"));
        QCOMPARE(record.provider, QStringLiteral("Vultr"));
        QCOMPARE(record.target, QStringLiteral("1.2.3.4"));
        QCOMPARE(record.billing_amount, amount_out);
        QCOMPARE(record.billing_cycle, cycle_out);
        QCOMPARE(record.currency, currency_out);
        QVERIFY(record.monitor_enabled);
        QVERIFY(record.note.isEmpty());
        // The value depends on the clock, so just its length is checked: 10 characters of date, 1
        // separator and 8 of time.
        QCOMPARE(record.created_at.size(), 19);
    }

    // Starts with the target alone, then fills the preferred fields one at a time, so each step
    // shows the new field winning: name over provider, provider over target.
    void display_name_falls_back()
    {
        auto record = ServerRecord::create({}, {}, QStringLiteral("host.example"), 0, {}, {});
        QCOMPARE(record.display_name(), QStringLiteral("host.example"));
        record.provider = QStringLiteral("Hetzner");
        QCOMPARE(record.display_name(), QStringLiteral("Hetzner"));
        record.name = QStringLiteral("db");
        QCOMPARE(record.display_name(), QStringLiteral("db"));
    }

    void records_made_together_differ_in_id_only()
    {
        auto a = ServerRecord::create(QStringLiteral("a"), {}, QStringLiteral("t"), 1, {}, {});
        auto b = ServerRecord::create(QStringLiteral("a"), {}, QStringLiteral("t"), 1, {}, {});
        // Equality includes the id, so it has to be copied across before the two records can
        // compare equal. Any further field that varied per record would then fail the last check.
        QVERIFY(a.id != b.id);
        b.id = a.id;
        b.created_at = a.created_at;  // the two may straddle a second
        QVERIFY(a == b);
    }

    void event_factory_defaults()
    {
        // An empty date becomes today and a blank note gets the placeholder title, while detail
        // and colour are merely trimmed.
        const auto event = ScheduleEvent::create(
            QString(), QStringLiteral("   "), QStringLiteral(" more "), QStringLiteral("  #f472b6 "));
        QCOMPARE(event.date, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(event.note, QStringLiteral("Untitled event"));
        QCOMPARE(event.detail, QStringLiteral("more"));
        QCOMPARE(event.color, QStringLiteral("#f472b6"));
        QVERIFY(!event.id.isEmpty());
        // The date is trimmed but not validated, so later readers must expect text that is no
        // date.
        const auto other = ScheduleEvent::create(QStringLiteral(" not-a-date "), QStringLiteral("x"));
        QCOMPARE(other.date, QStringLiteral("not-a-date"));
    }

    void days_left()
    {
        auto event = ScheduleEvent::create(QStringLiteral("2025-03-01"), QStringLiteral("x"));
        // The count runs from the given day to the event: 0 on the day, negative once it has
        // passed. From 27 February to 1 March 2025 is 2, as that February has 28 days.
        QCOMPARE(event.days_left(QDate(2025, 3, 1)), std::optional<qint64>(0));
        QCOMPARE(event.days_left(QDate(2025, 3, 2)), std::optional<qint64>(-1));
        QCOMPARE(event.days_left(QDate(2025, 2, 27)), std::optional<qint64>(2));
        // 30 February does not exist, so the result is empty instead of rolling over into March.
        event.date = QStringLiteral("2025-02-30");
        QVERIFY(!event.days_left(QDate(2025, 2, 1)));
    }

    void schedule_colours()
    {
        // Size and positions are pinned, so adding or reordering colours fails here.
        QCOMPARE(SCHEDULE_COLOR_VALUES.size(), std::size_t(5));
        QCOMPARE(SCHEDULE_COLOR_VALUES.front(), std::string_view("#60a5fa"));
        QCOMPARE(SCHEDULE_COLOR_VALUES[3], std::string_view("#f472b6"));
    }
};

QTEST_GUILESS_MAIN(ServerRecordsTest)
#include "test_server_records.moc"
