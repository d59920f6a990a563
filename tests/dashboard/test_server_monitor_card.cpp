// The server monitor card with recorded pings and look-ups: targets and
// their kinds, sweeps and their numbers, the summary, the user's edits, the
// row menu, languages and countries; and once with real jobs running a fake
// ping program.

#include "dashboard/dashboard_jobs.h"
#include "dashboard/server_monitor_card.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zorv;

namespace {

// Decodes as UTF-8 whatever the system locale, so the Chinese literals below compare equal to the
// card's texts.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// The second field is the kind: true makes the target automatic, which the tests check through
// is_auto_target. Such a target is missing from get_manual_targets and from what targets_changed
// reports.
MonitorTarget automatic(const char* target)
{
    return {QString::fromUtf8(target), true};
}

// The false flag makes the target the user's own: it can be edited and removed, and it is part of
// the list targets_changed carries.
MonitorTarget manual(const char* target)
{
    return {QString::fromUtf8(target), false};
}

// Plays everything outside the card: records pings and look-ups, answers
// the add and edit questions from a queue, keeps the notices.
struct Outside
{
    // One record for each target, though the card hands over a whole list in one call. Each holds
    // its own copy of the callback, so a test can answer in any order, twice, or after a newer
    // sweep has begun.
    struct Ping
    {
        PingRequest request;
        PingResultCallback done;
    };
    // The look-up stays open until a test calls done with the target and a country code.
    struct Lookup
    {
        QString target;
        QString note_hint;
        CountryLookupCallback done;
    };

    // Grows over the sweeps and is not emptied by an answer; a test that wants to see only the
    // next sweep clears it first.
    QList<Ping> pings;
    QList<Lookup> lookups;
    // The clock stands still, so a finished sweep is stamped 14:05:09 in the expected summaries.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9));
    // Text and whether the dialog was accepted, taken from the front, one pair per question.
    QList<std::pair<QString, bool>> answers;
    QList<QStringList> questions;  // title, message, text, accept, cancel
    QList<QStringList> notices;  // title, message, accept
    // When true, ping returns false without recording anything or calling done, so the card has to
    // complete the sweep by itself.
    bool refuse_pings = false;

    // The lambdas hold this, so the Outside must stay where it is and outlive the card that gets
    // these services.
    ServerMonitorServices services()
    {
        ServerMonitorServices s;
        s.ping = [this](const QList<PingRequest>& requests, QObject*, PingResultCallback done) {
            if (refuse_pings)
                return false;
            // The callback is copied here, not moved, because the requests of one call share it.
            for (const PingRequest& request : requests)
                pings.append({request, done});
            return true;
        };
        s.lookup = [this](const QString& target, const QString& hint, QObject*, CountryLookupCallback done) {
            lookups.append({target, hint, std::move(done)});
            return true;
        };
        s.now = [this] { return now; };
        s.text_input = [this](QWidget*, const QString& title, const QString& message, const QString& text,
                           const QString& accept, const QString& cancel) {
            questions.append({title, message, text, accept, cancel});
            // With nothing queued the answer is that of a cancelled dialog, so an unexpected
            // question changes nothing and cannot block the run.
            return answers.isEmpty() ? std::make_pair(QString(), false) : answers.takeFirst();
        };
        s.message = [this](QWidget*, const QString& title, const QString& message, const QString& accept) {
            notices.append({title, message, accept});
        };
        return s;
    }

    // Keeps the order of the requests and covers the sweeps since pings was last cleared, so
    // comparing with it checks order and repeats too.
    QStringList pinged_targets() const
    {
        QStringList targets;
        for (const Ping& ping : pings)
            targets << ping.request.target;
        return targets;
    }
    QStringList looked_up_targets() const
    {
        QStringList targets;
        for (const Lookup& lookup : lookups)
            targets << lookup.target;
        return targets;
    }
    // Answers the pings of the last sweep for these targets.
    void answer(const QString& target, bool alive, int latency, const QString& detail = {})
    {
        // Searches from the newest ping back, so after several sweeps the answer carries the
        // generation of the latest one. An answered ping stays in the list, which lets a test
        // answer the same target again.
        for (qsizetype i = pings.size() - 1; i >= 0; --i) {
            if (pings[i].request.target == target) {
                // Without a detail the text follows the result: true with 12 gives "12 ms", false
                // gives "Offline".
                pings[i].done(pings[i].request.generation, target, alive, latency,
                    detail.isEmpty() ? (alive ? QStringLiteral("%1 ms").arg(latency) : QStringLiteral("Offline"))
                                     : detail);
                return;
            }
        }
        // QFAIL only leaves this helper; the test is marked as failed but its next statement still
        // runs.
        QFAIL(qPrintable(QStringLiteral("no ping of ") + target));
    }
};

// A card together with its recorder. outside is declared before card because members are built in
// that order and destroyed in reverse: its services exist when the card's constructor takes them,
// and stay valid until the card is gone.
struct Card
{
    explicit Card(const QString& lang = QStringLiteral("zh"))
        : card(outside.services())
    {
        // The first argument stays empty, so the texts the tests read depend on the language code
        // alone.
        card.set_translations({}, lang);
        card.resize(420, 300);
    }
    // A missing row gives a marker text instead of a null access, so the comparison fails with a
    // readable value.
    QString detail(const QString& target) const
    {
        const auto* row = card.row(target);
        return row ? row->detail->text() : QStringLiteral("<no row>");
    }
    // A missing row gives an invalid colour, which equals none of the three constants below.
    QColor dot(const QString& target) const
    {
        const auto* row = card.row(target);
        return row ? row->dot->color() : QColor();
    }
    QString summary() const { return card.summary_label()->text(); }

    Outside outside;
    ServerStatusCardV2 card;
};

// QColor values, so that dots are compared as colours and not by how the constants spell them.
const QColor PENDING(MONITOR_DOT_PENDING);
const QColor ONLINE(MONITOR_DOT_ONLINE);
const QColor OFFLINE(MONITOR_DOT_OFFLINE);

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot named without that ending. Each test builds its own card and recorder, so generations and
// recorded calls start afresh.
class ServerMonitorCardTest : public QObject
{
    Q_OBJECT

private slots:
    void targets_keep_their_first_kind_and_never_ping_what_ping_cannot_take()
    {
        Card c;
        c.card.set_targets({automatic("vps.example.jp"), manual(" "), manual("vps.example.jp"), manual(" 10.0.0.2 "),
            manual("-oProxy"), automatic("two words"), manual("10.0.0.2")});
        // A manual target ping cannot take is left out; an automatic one is shown.
        QCOMPARE(c.card.targets(), (QStringList {u("vps.example.jp"), u("10.0.0.2"), u("two words")}));
        QVERIFY(c.card.is_auto_target(u("vps.example.jp")));
        QCOMPARE(c.card.get_manual_targets(), QStringList {u("10.0.0.2")});
        // "two words" has a row but is in neither list: text that cannot be pinged is not looked
        // up either.
        QCOMPARE(c.outside.pinged_targets(), (QStringList {u("vps.example.jp"), u("10.0.0.2")}));
        QCOMPARE(c.outside.looked_up_targets(), (QStringList {u("vps.example.jp"), u("10.0.0.2")}));
        // An automatic row has no remove button at all, so code that uses this pointer must check
        // it for null first.
        QVERIFY(c.card.row(u("vps.example.jp"))->remove == nullptr);
        QVERIFY(c.card.row(u("10.0.0.2"))->remove != nullptr);
    }

    // Many targets get their rows eight per turn, in the targets' order; a
    // result that comes before its row shows once the row is made, and the
    // summary counts each target once, as its latest result says.
    void many_targets_get_their_rows_over_several_turns()
    {
        Card c(u("en"));
        c.card.resize(420, 900);
        c.card.show();
        QList<MonitorTarget> targets;
        QStringList names;
        for (int i = 1; i <= 30; ++i) {
            names << QStringLiteral("10.0.0.%1").arg(i);
            targets.append({names.last(), false});
        }
        // Starts the sweep for the 30 targets at once, while only the first batch of rows exists;
        // pings do not wait for rows.
        c.card.set_targets(targets);
        QVERIFY(c.card.rows_pending());
        QVERIFY(c.card.row(names.first()));
        // row() gives null for a target whose row is still to be made.
        QVERIFY(!c.card.row(names.last()));
        QCOMPARE(c.outside.pinged_targets(), names);
        c.outside.answer(names.last(), true, 12);
        c.outside.answer(names[1], false, -1);
        // One answer of each sort has come in. The other 28 targets are in neither number, and the
        // summary already counts the last target although it has no row yet.
        QCOMPARE(c.summary(), u("Online 1/30, offline 1"));
        // QTRY_VERIFY runs the event loop, which the remaining batches need: 30 rows come as 8, 8,
        // 8 and 6.
        QTRY_VERIFY(!c.card.rows_pending());
        QCOMPARE(c.detail(names.last()), u("Online · 12 ms"));
        QCOMPARE(c.dot(names.last()), ONLINE);
        QCOMPARE(c.dot(names[28]), PENDING);  // its ping still runs
        QCOMPARE(c.dot(names[1]), OFFLINE);
        int y = -1;
        for (const QString& name : std::as_const(names)) {
            // Mapped to the common rows area, since a position relative to the direct parent need
            // not be comparable between rows.
            const int at = c.card.row(name)->row->mapTo(c.card.rows_area(), QPoint(0, 0)).y();
            QVERIFY2(at > y, qPrintable(name));
            y = at;
        }
        // A newer result of the same round replaces the older one in the counts.
        c.outside.answer(names.last(), false, -1);
        // The last target moves from one count to the other: online falls from 1 to 0 and offline
        // rises from 1 to 2, with the total still 30.
        QCOMPARE(c.summary(), u("Online 0/30, offline 2"));

        // One target more: the others keep their rows, the new one stands in its place.
        const QFrame* kept = c.card.row(names[5])->row;
        targets.insert(6, {u("10.0.1.1"), false});
        c.card.set_targets(targets);
        // The same frame pointer shows that the row was reused and not built again.
        QCOMPARE(c.card.row(names[5])->row, kept);
        QTRY_VERIFY(!c.card.rows_pending());
        const int new_at = c.card.row(u("10.0.1.1"))->row->mapTo(c.card.rows_area(), QPoint(0, 0)).y();
        QVERIFY(new_at > kept->mapTo(c.card.rows_area(), QPoint(0, 0)).y());
        QVERIFY(new_at < c.card.row(names[6])->row->mapTo(c.card.rows_area(), QPoint(0, 0)).y());
        // One less: its row goes, the others stay.
        c.card.row(u("10.0.1.1"))->remove->click();
        QVERIFY(!c.card.row(u("10.0.1.1")));
        QCOMPARE(c.card.row(names[5])->row, kept);
    }

    // The expected summary is 1/2: the name that cannot be pinged counts in the total though it
    // never gets a result.
    void a_server_plan_that_names_no_host_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("summary");
        QTest::newRow("zh") << u("zh") << u("不是有效的 IP 或域名") << u("在线 1/2 · 更新于 14:05:09");
        QTest::newRow("en") << u("en") << u("Not a valid IP address or domain") << u("Online 1/2 · Updated 14:05:09");
    }
    // "My VPS" is shown with the reason it is not pinged; the others are swept as usual.
    void a_server_plan_that_names_no_host()
    {
        QFETCH(QString, lang);
        QFETCH(QString, status);
        QFETCH(QString, summary);
        Card c(lang);
        c.card.set_targets({automatic("My VPS"), automatic("10.0.0.1")});
        QCOMPARE(c.card.targets(), (QStringList {u("My VPS"), u("10.0.0.1")}));
        QCOMPARE(c.outside.pinged_targets(), QStringList {u("10.0.0.1")});
        QCOMPARE(c.outside.looked_up_targets(), QStringList {u("10.0.0.1")});
        // Only the pinged target is waited for. If "My VPS" were counted here, the sweep could
        // never finish.
        QCOMPARE(c.card.pending_results(), 1);
        const auto* vps = c.card.row(u("My VPS"));
        QVERIFY(vps);
        QCOMPARE(vps->label->text(), u("My VPS"));
        QCOMPARE(vps->detail->text(), status);
        QCOMPARE(vps->dot->color(), QColor(MONITOR_DOT_IDLE));  // never amber: no sweep waits for it

        c.outside.answer(u("10.0.0.1"), true, 9);
        QCOMPARE(c.card.pending_results(), 0);
        QCOMPARE(c.card.summary_label()->text(), summary);
        // The end of the sweep leaves the reason in place and does not turn it into "Offline".
        QCOMPARE(vps->detail->text(), status);

        // Alone, it starts no sweep at all.
        Card alone(lang);
        alone.card.set_targets({automatic("My VPS")});
        // Called directly, so the check covers the start of a sweep itself and not just what
        // set_targets decides.
        alone.card._start_ping_sweep();
        QVERIFY(alone.outside.pings.isEmpty());
        QCOMPARE(alone.card.row(u("My VPS"))->detail->text(), status);
    }

    void without_targets_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("summary");
        QTest::newRow("zh") << u("zh") << u("未添加目标");
        QTest::newRow("en") << u("en") << u("No targets");
    }

    void without_targets()
    {
        QFETCH(QString, lang);
        QFETCH(QString, summary);
        Card c(lang);
        // isVisible() is true only when the parents are shown as well, so the card has to be shown
        // before the checks below.
        c.card.show();
        QCOMPARE(c.summary(), summary);
        QVERIFY(c.card.empty_label()->isVisible());
        QVERIFY(!c.card.rows_area()->isVisible());
        QVERIFY(!c.card.refresh_button()->isEnabled());
        QCOMPARE(c.card.sweep_timer()->interval(), 10000);
        QVERIFY(c.card.sweep_timer()->isActive());
        // Fires the timer's signal by name through the meta-object: timeout is a private signal
        // that outside code cannot emit, and waiting would take the full ten seconds.
        QVERIFY(QMetaObject::invokeMethod(c.card.sweep_timer(), "timeout"));
        QCOMPARE(c.outside.pings.size(), 0);
        // A tick with nothing to ping does not use up a generation number.
        QCOMPARE(c.card.generation(), 0);
    }

    // A card on which set_translations was never called speaks Chinese, except that its refresh
    // button has no tooltip yet; the first call fills that in and switches the other texts.
    void texts_before_the_language_is_set()
    {
        Outside outside;
        ServerStatusCardV2 card(outside.services());
        QCOMPARE(card.title_label()->text(), u("服务器监控"));
        QCOMPARE(card.summary_label()->text(), u("未添加目标"));
        QCOMPARE(card.empty_label()->text(), u("还没有监控目标，点击右上角 + 添加 IP 或域名。"));
        QCOMPARE(card.add_button()->toolTip(), u("添加服务器"));
        QVERIFY(card.refresh_button()->toolTip().isEmpty());
        card.set_translations({}, u("en"));
        QCOMPARE(card.title_label()->text(), u("Server Monitor"));
        QCOMPARE(card.empty_label()->text(), u("No targets yet. Click + to add an IP address or domain."));
        QCOMPARE(card.add_button()->toolTip(), u("Add server"));
        QCOMPARE(card.refresh_button()->toolTip(), u("Refresh now"));
    }

    // While results are missing the summary gives both counts; once the last one is in, the
    // offline count gives way to the time of the refresh.
    void summary_through_a_sweep_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("zh") << u("zh") << u("在线 0/3，离线 0") << u("在线 2/3 · 更新于 14:05:09");
        QTest::newRow("en") << u("en") << u("Online 0/3, offline 0") << u("Online 2/3 · Updated 14:05:09");
    }

    void summary_through_a_sweep()
    {
        QFETCH(QString, lang);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Card c(lang);
        c.card.show();
        c.card.set_targets({manual("10.0.0.1"), manual("10.0.0.2"), manual("10.0.0.3")});
        QCOMPARE(c.summary(), before);
        QCOMPARE(c.card.pending_results(), 3);
        // Refreshing by hand is blocked from the start of the sweep until its last result, which
        // the checks further down follow step by step.
        QVERIFY(!c.card.refresh_button()->isEnabled());
        QCOMPARE(c.dot(u("10.0.0.1")), PENDING);

        c.outside.answer(u("10.0.0.1"), true, 3);
        c.outside.answer(u("10.0.0.2"), false, -1);
        QCOMPARE(c.dot(u("10.0.0.1")), ONLINE);
        QCOMPARE(c.dot(u("10.0.0.2")), OFFLINE);
        QCOMPARE(c.dot(u("10.0.0.3")), PENDING);
        QVERIFY(!c.card.refresh_button()->isEnabled());
        // Two of three results are not enough for a stamp; it is set when pending_results reaches
        // 0.
        QVERIFY(c.card.last_refresh_stamp().isEmpty());
        c.outside.answer(u("10.0.0.3"), true, 12);
        QCOMPARE(c.summary(), after);
        QCOMPARE(c.card.pending_results(), 0);
        QVERIFY(c.card.refresh_button()->isEnabled());
    }

    void detail_lines_and_dots()
    {
        Card c;
        // Only the first entry survives: its code is lowered to "jp", the second has a blank
        // target, and "usa" is not a two-letter code.
        c.card.set_country_cache({{u("10.0.0.1"), u("JP")}, {u(" "), u("us")}, {u("10.0.0.3"), u("usa")}});
        QSignalSpy status(&c.card, &ServerMonitorCardBase::ping_status_changed);
        c.card.set_targets({manual("10.0.0.1"), manual("10.0.0.2"), manual("10.0.0.3")});
        QCOMPARE(c.card.country_cache(), (QMap<QString, QString> {{u("10.0.0.1"), u("jp")}}));
        // Before any result: the country, else the target itself.
        QCOMPARE(c.detail(u("10.0.0.1")), u("日本"));
        QCOMPARE(c.detail(u("10.0.0.2")), u("10.0.0.2"));
        c.outside.answer(u("10.0.0.1"), true, 12);
        c.outside.answer(u("10.0.0.2"), false, -1, u("DNS lookup failed"));
        // Claims to be alive but has no latency. The card treats -1 as a failed ping, so the row
        // goes offline and the signal reports false.
        c.outside.answer(u("10.0.0.3"), true, -1, u("Host unreachable"));
        QCOMPARE(c.detail(u("10.0.0.1")), u("在线 · 12 ms · 日本"));
        // The row shows the plain offline text; the "DNS lookup failed" given above is found only
        // in the signal.
        QCOMPARE(c.detail(u("10.0.0.2")), u("离线"));
        QCOMPARE(c.detail(u("10.0.0.3")), u("离线"));
        QCOMPARE(c.dot(u("10.0.0.3")), OFFLINE);
        QCOMPARE(c.card.row(u("10.0.0.1"))->detail_color, QString::fromLatin1(MONITOR_DOT_ONLINE));
        QCOMPARE(status.size(), 3);
        // The worker's reason travels on; an answer without latency is not alive.
        QCOMPARE(status.at(1), (QVariantList {u("10.0.0.2"), false, -1, u("DNS lookup failed")}));
        QCOMPARE(status.at(2), (QVariantList {u("10.0.0.3"), false, -1, u("Host unreachable")}));

        // No new answer comes in here: the rows and the summary are put into the new language from
        // the results the card has kept.
        c.card.set_translations({}, u("en"));
        QCOMPARE(c.detail(u("10.0.0.1")), u("Online · 12 ms · Japan"));
        QCOMPARE(c.detail(u("10.0.0.2")), u("Offline"));
        QCOMPARE(c.summary(), u("Online 1/3 · Updated 14:05:09"));
        // A language without texts of its own here falls back to English, country names included.
        c.card.set_translations({}, u("de"));
        QCOMPARE(c.detail(u("10.0.0.1")), u("Online · 12 ms · Japan"));
    }

    void a_tick_during_a_sweep_supersedes_it()
    {
        Card c;
        c.card.set_targets({manual("10.0.0.1"), manual("10.0.0.2")});
        QCOMPARE(c.card.generation(), 1);
        // A copy, so the callbacks of the first sweep can still be called after the list is
        // cleared for the second.
        QList<Outside::Ping> first = c.outside.pings;
        c.outside.pings.clear();
        first[0].done(1, u("10.0.0.1"), true, 5, u("5 ms"));
        QCOMPARE(c.card.pending_results(), 1);

        QVERIFY(QMetaObject::invokeMethod(c.card.sweep_timer(), "timeout"));
        QCOMPARE(c.card.generation(), 2);
        // The new sweep starts counting afresh: two, not the one still open plus two more.
        QCOMPARE(c.card.pending_results(), 2);
        QCOMPARE(c.outside.pinged_targets(), (QStringList {u("10.0.0.1"), u("10.0.0.2")}));
        // The request keeps the number it was made with, while live_generation is shared and moves
        // on with the card. A job can compare the two and see that its sweep is over.
        QCOMPARE(c.outside.pings.first().request.generation, 2);
        // The live number tells queued jobs of the old sweep to run nothing.
        QCOMPARE(c.outside.pings.first().request.live_generation->load(), 2);
        // This target had already answered as online, but the new sweep sets it back to waiting.
        QCOMPARE(c.dot(u("10.0.0.1")), PENDING);

        QSignalSpy status(&c.card, &ServerMonitorCardBase::ping_status_changed);
        const QString before = c.detail(u("10.0.0.2"));
        // The late answer carries generation 1 while the card is at 2, so it must leave no trace:
        // no signal, no step in the count, no change in the row. Counting it would end the second
        // sweep one result too early.
        first[1].done(1, u("10.0.0.2"), false, -1, u("Offline"));
        QCOMPARE(status.size(), 0);
        QCOMPARE(c.card.pending_results(), 2);
        QCOMPARE(c.detail(u("10.0.0.2")), before);
        QCOMPARE(c.dot(u("10.0.0.2")), PENDING);
        // Neither sweep has had its full set of results, so there is still no time of a last
        // refresh.
        QVERIFY(c.card.last_refresh_stamp().isEmpty());
    }

    // Pings that cannot be started (the pool has quit) are failed pings.
    void refused_pings_complete_the_sweep_offline()
    {
        Card c(u("en"));
        c.outside.refuse_pings = true;
        c.card.set_targets({manual("10.0.0.1"), manual("10.0.0.2")});
        // Already 0 when set_targets returns; nothing here runs the event loop or answers a ping.
        QCOMPARE(c.card.pending_results(), 0);
        QCOMPARE(c.dot(u("10.0.0.1")), OFFLINE);
        QCOMPARE(c.detail(u("10.0.0.2")), u("Offline"));
        // A sweep of failed pings is still a completed sweep and gets its time stamp.
        QCOMPARE(c.summary(), u("Online 0/2 · Updated 14:05:09"));
        QVERIFY(c.card.refresh_button()->isEnabled());
    }

    void a_removed_target_still_completes_the_sweep()
    {
        Card c;
        c.card.set_targets({manual("10.0.0.1"), manual("10.0.0.2")});
        c.card._remove_target(u("10.0.0.2"));
        QCOMPARE(c.card.pending_results(), 2);
        QSignalSpy status(&c.card, &ServerMonitorCardBase::ping_status_changed);
        c.outside.answer(u("10.0.0.2"), true, 4);
        // The result is counted but not reported, since its target is no longer in the list.
        QCOMPARE(status.size(), 0);
        QCOMPARE(c.card.pending_results(), 1);
        c.outside.answer(u("10.0.0.1"), true, 4);
        QCOMPARE(status.size(), 1);
        QCOMPARE(c.card.pending_results(), 0);
        QCOMPARE(c.summary(), u("在线 1/1 · 更新于 14:05:09"));
    }

    void adding_targets()
    {
        Card c;
        c.card.set_targets({automatic("vps.example.jp")});
        QSignalSpy changed(&c.card, &ServerMonitorCardBase::targets_changed);
        const int generation = c.card.generation();

        // The spaces around the typed text are trimmed before it is checked and stored.
        c.outside.answers = {{u("  10.0.0.9 "), true}};
        c.card._add_target();
        QCOMPARE(c.outside.questions.last(),
            (QStringList {u("添加服务器"), u("输入 IP 或域名:"), QString(), u("添加"), u("取消")}));
        QCOMPARE(c.card.targets(), (QStringList {u("vps.example.jp"), u("10.0.0.9")}));
        QCOMPARE(changed.size(), 1);
        // The signal carries the manual targets only; vps.example.jp is shown by the card but not
        // listed here.
        QCOMPARE(changed.last().first().toStringList(), QStringList {u("10.0.0.9")});
        QCOMPARE(c.card.generation(), generation + 1);

        // An existing target of either kind, blank text, a cancelled dialog: nothing.
        c.outside.answers = {{u("vps.example.jp"), true}, {u("10.0.0.9"), true}, {u("   "), true}, {u("x"), false}};
        for (int i = 0; i < 4; ++i)
            c.card._add_target();
        QCOMPARE(c.card.targets(), (QStringList {u("vps.example.jp"), u("10.0.0.9")}));
        QCOMPARE(changed.size(), 1);
        // None of the four attempts started a sweep, so the generation still stands one above
        // where it began.
        QCOMPARE(c.card.generation(), generation + 1);
        QVERIFY(c.outside.notices.isEmpty());
    }

    // The edit column picks the dialog, and with it the title of the notice. The refused texts
    // start with a dash or have white space inside.
    void unsafe_text_is_refused_with_a_message_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("notice");
        QTest::newRow("add zh") << u("zh") << false << u("-c 9")
                                << QStringList {u("添加服务器"), u("「-c 9」不是有效的 IP 或域名。"), u("确定")};
        QTest::newRow("add en") << u("en") << false << u("a b")
                                << QStringList {
                                       u("Add Server"), u("\"a b\" is not a valid IP address or domain."), u("OK")};
        QTest::newRow("edit zh") << u("zh") << true << u("--help")
                                 << QStringList {u("修改服务器"), u("「--help」不是有效的 IP 或域名。"), u("确定")};
        // The outer spaces are trimmed while the inner tab stays, and it is the trimmed text that
        // the message quotes.
        QTest::newRow("edit en") << u("en") << true << u(" x\ty ")
                                 << QStringList {
                                        u("Edit Server"), u("\"x\ty\" is not a valid IP address or domain."), u("OK")};
    }

    void unsafe_text_is_refused_with_a_message()
    {
        QFETCH(QString, lang);
        QFETCH(bool, edit);
        QFETCH(QString, typed);
        QFETCH(QStringList, notice);
        Card c(lang);
        c.card.set_targets({manual("10.0.0.1")});
        QSignalSpy changed(&c.card, &ServerMonitorCardBase::targets_changed);
        c.outside.answers = {{typed, true}};
        if (edit)
            c.card._edit_target(u("10.0.0.1"));
        else
            c.card._add_target();
        // Compares the whole list, so a second notice would fail the test as well as a wrong text.
        QCOMPARE(c.outside.notices, QList<QStringList> {notice});
        QCOMPARE(c.card.targets(), QStringList {u("10.0.0.1")});
        QCOMPARE(changed.size(), 0);
    }

    void editing_targets()
    {
        Card c(u("en"));
        c.card.set_targets({automatic("auto.example"), manual("10.0.0.1"), manual("10.0.0.2")});
        QSignalSpy changed(&c.card, &ServerMonitorCardBase::targets_changed);
        int generation = c.card.generation();

        // Into another target of either kind: nothing, and no message.
        c.outside.answers = {{u("10.0.0.2"), true}, {u("auto.example"), true}, {u(""), true}, {u("z"), false}};
        for (int i = 0; i < 4; ++i)
            c.card._edit_target(u("10.0.0.1"));
        QCOMPARE(c.outside.questions.first(),
            (QStringList {u("Edit Server"), u("Enter IP or domain:"), u("10.0.0.1"), u("Save"), u("Cancel")}));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(c.card.generation(), generation);
        QVERIFY(c.outside.notices.isEmpty());

        // Into itself: a new sweep and the report.
        c.outside.answers = {{u("10.0.0.1"), true}};
        c.card._edit_target(u("10.0.0.1"));
        QCOMPARE(changed.size(), 1);
        // Saving the same text is not treated as a duplicate: it raises the generation by one and
        // emits targets_changed once.
        QCOMPARE(c.card.generation(), ++generation);

        // Into a new text: in the old one's place, with a look-up of its own.
        c.outside.lookups.clear();
        c.outside.answers = {{u("10.0.0.7"), true}};
        c.card._edit_target(u("10.0.0.1"));
        QCOMPARE(c.card.targets(), (QStringList {u("auto.example"), u("10.0.0.7"), u("10.0.0.2")}));
        QCOMPARE(changed.last().first().toStringList(), (QStringList {u("10.0.0.7"), u("10.0.0.2")}));
        QVERIFY(c.outside.looked_up_targets().contains(u("10.0.0.7")));
        QCOMPARE(c.card.generation(), ++generation);

        // Automatic targets cannot be edited.
        c.outside.answers = {{u("x.example"), true}};
        c.card._edit_target(u("auto.example"));
        QCOMPARE(c.card.targets().first(), u("auto.example"));
    }

    void removing_a_target_starts_no_sweep()
    {
        Card c;
        c.card.set_targets({automatic("auto.example"), manual("10.0.0.1")});
        QSignalSpy changed(&c.card, &ServerMonitorCardBase::targets_changed);
        const int generation = c.card.generation();
        // Goes through the row's own button, whereas the automatic target below has none and needs
        // the direct call.
        QTest::mouseClick(c.card.row(u("10.0.0.1"))->remove, Qt::LeftButton);
        QCOMPARE(c.card.targets(), QStringList {u("auto.example")});
        QCOMPARE(changed.size(), 1);
        // Once the last manual target is gone, an empty list is reported, so a listener learns
        // that nothing is left to keep.
        QCOMPARE(changed.last().first().toStringList(), QStringList());
        QCOMPARE(c.card.generation(), generation);
        // The method itself turns down an automatic target: the list stays and no second signal
        // comes.
        c.card._remove_target(u("auto.example"));
        QCOMPARE(c.card.targets(), QStringList {u("auto.example")});
        QCOMPARE(changed.size(), 1);
    }

    // The kind of target changes two things: an automatic one has Edit disabled, and its last
    // entry speaks of deleting the server instead of removing a row.
    void row_menu_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("edit_enabled");
        QTest::newRow("manual zh") << u("zh") << false << QStringList {u("复制 IP"), u("修改"), u("删除")} << true;
        QTest::newRow("manual en") << u("en") << false << QStringList {u("Copy IP"), u("Edit"), u("Remove")} << true;
        QTest::newRow("automatic zh") << u("zh") << true << QStringList {u("复制 IP"), u("修改"), u("删除服务器")}
                                      << false;
        QTest::newRow("automatic en") << u("en") << true << QStringList {u("Copy IP"), u("Edit"), u("Delete server")}
                                      << false;
    }

    void row_menu()
    {
        QFETCH(QString, lang);
        QFETCH(bool, automatic);
        QFETCH(QStringList, texts);
        QFETCH(bool, edit_enabled);
        Card c(lang);
        c.card.set_targets({{u("10.0.0.1"), automatic}});
        // The test owns the menu. Being declared after the card, it is destroyed before it.
        std::unique_ptr<QMenu> menu(c.card._row_menu(u("10.0.0.1")));
        QStringList shown;
        // actions() lists hidden entries too, so the delete entry of an automatic target is found
        // here although nobody listens for it.
        for (QAction* action : menu->actions())
            shown << action->text();
        QCOMPARE(shown, texts);
        // Entries are found by object name, which is the same in both languages, unlike their
        // text.
        QCOMPARE(menu->findChild<QAction*>(u("edit"))->isEnabled(), edit_enabled);
        menu->findChild<QAction*>(u("copy"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), u("10.0.0.1"));
    }

    // Deleting the server behind an automatic target is offered only once
    // the page listens for it; the list waits for the page.
    void delete_server_waits_for_a_listener()
    {
        Card c;
        c.card.set_targets({automatic("auto.example")});
        // Built before anything is connected. Visibility is settled when the menu is made, so the
        // test builds a second menu after connecting.
        std::unique_ptr<QMenu> before(c.card._row_menu(u("auto.example")));
        QVERIFY(!before->findChild<QAction*>(u("remove"))->isVisible());

        QStringList requested;
        connect(&c.card, &ServerMonitorCardBase::server_remove_requested, &c.card,
            [&requested](const QString& target) { requested << target; });
        std::unique_ptr<QMenu> after(c.card._row_menu(u("auto.example")));
        QAction* remove = after->findChild<QAction*>(u("remove"));
        QVERIFY(remove->isVisible());
        remove->trigger();
        QCOMPARE(requested, QStringList {u("auto.example")});
        // The card only asks. Its own list changes when the page calls set_targets again.
        QCOMPARE(c.card.targets(), QStringList {u("auto.example")});
    }

    void countries_are_looked_up_and_reported_by_target()
    {
        Card c;
        ServerTargetMetadata meta;
        meta.label = u("Tokyo box");
        meta.tooltip = u("Tokyo box\n<b>vps</b> & co");
        meta.note_hint = u("  rack 7  ");
        // The key is trimmed before it is matched, so the entry applies to "vps.example"; the
        // entry with the empty key belongs to no target.
        c.card.set_target_metadata({{u(" vps.example "), meta}, {u(""), meta}});
        c.card.set_country_cache({{u("known.example"), u("de")}});
        c.card.set_targets({automatic("vps.example"), manual("known.example")});
        // known.example has its country in the cache, so only the other target needs a look-up.
        QCOMPARE(c.outside.looked_up_targets(), QStringList {u("vps.example")});
        QCOMPARE(c.outside.lookups.first().note_hint, u("rack 7"));

        const auto* row = c.card.row(u("vps.example"));
        QCOMPARE(row->label->text(), u("Tokyo box"));
        QCOMPARE(row->label->textFormat(), Qt::PlainText);
        // Tooltips can show rich text, so markup in the metadata has to arrive escaped; the label
        // is set to plain text and shows its text as it is.
        QVERIFY(row->label->toolTip().contains(u("&lt;b&gt;vps&lt;/b&gt; &amp; co")));
        // The flag stays empty until a country is known; the cached target has one from the start.
        QVERIFY(row->flag->pixmap().isNull());
        QVERIFY(!c.card.row(u("known.example"))->flag->pixmap().isNull());

        QSignalSpy resolved(&c.card, &ServerMonitorCardBase::country_code_resolved);
        // The answer comes in capitals, but the code is stored and reported in lower case.
        c.outside.lookups.first().done(u("vps.example"), u("JP"));
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved.first(), (QVariantList {u("vps.example"), u("jp")}));
        QVERIFY(!c.card.row(u("vps.example"))->flag->pixmap().isNull());
        QCOMPARE(c.detail(u("vps.example")), u("日本"));

        // A target that lost its row still reports; nothing found reports nothing.
        c.card.set_targets({manual("known.example")});
        c.card._on_country_result(u("gone.example"), u("fr"));
        c.card._on_country_result(u("known.example"), QString());
        // One from the look-up above and one for gone.example. The empty code added none, and
        // known.example also keeps the flag it had.
        QCOMPARE(resolved.size(), 2);
        QCOMPARE(resolved.last(), (QVariantList {u("gone.example"), u("fr")}));
        QVERIFY(!c.card.row(u("known.example"))->flag->pixmap().isNull());
    }

    // Text with markup but without a space or a leading dash is accepted as a target, so it
    // reaches the label and the tooltip and must not be rendered in either.
    void plain_target_as_tooltip_and_label()
    {
        Card c;
        c.card.set_targets({manual("<b>x</b>")});
        const auto* row = c.card.row(u("<b>x</b>"));
        QCOMPARE(row->label->text(), u("<b>x</b>"));
        QCOMPARE(row->label->textFormat(), Qt::PlainText);
        QCOMPARE(row->detail->textFormat(), Qt::PlainText);
        QVERIFY(row->label->toolTip().contains(u("&lt;b&gt;x&lt;/b&gt;")));
    }

    // The card with real jobs: each ping runs a fake program on the
    // dashboard's own pool and its answer reaches the row.
    void real_jobs_with_a_fake_program()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(u("ping"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script takes the target from its fifth argument, so this test also depends on where
        // the ping command line puts it. A change in the number of options before the target would
        // make both answers offline.
        script.write("#!/bin/sh\n"
                     "case \"$5\" in\n"
                     "  10.0.0.1) echo '64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=0.421 ms'; exit 0;;\n"
                     "  *) echo '1 packets transmitted, 0 received, 100% packet loss, time 0ms'; exit 1;;\n"
                     "esac\n");
        // Closing writes out the buffered text, which must be on disk before the first job runs
        // the script.
        script.close();
        // A new file is not executable; without the owner's execute right the pings could not
        // start.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Declared before the card, so the pool is still there when the card is destroyed.
        DashboardJobPool pool(4);
        Outside outside;
        ServerMonitorServices services = outside.services();
        // Only ping is replaced; look-ups and the clock still come from the recorder, which is why
        // the summary shows the fixed time.
        services.ping
            = [&pool, program](const QList<PingRequest>& requests, QObject* context, PingResultCallback done) {
                  PingCommand command;
                  command.program = program;
                  return start_ping_jobs(pool, requests, context, std::move(done), command);
              };
        ServerStatusCardV2 card(services);
        card.set_translations({}, u("en"));
        card.set_targets({manual("10.0.0.1"), manual("10.0.0.2")});
        // The answers come back from the pool through the event loop, which QTRY_COMPARE keeps
        // running while it waits.
        QTRY_COMPARE(card.pending_results(), 0);
        // The 0.421 ms the script prints is shown as 0 ms. Zero is a valid latency and counts as
        // online, unlike -1.
        QCOMPARE(card.row(u("10.0.0.1"))->detail->text(), u("Online · 0 ms"));
        QCOMPARE(card.row(u("10.0.0.2"))->detail->text(), u("Offline"));
        QCOMPARE(card.summary_label()->text(), u("Online 1/2 · Updated 14:05:09"));
        // No job may still be running the script when the locals, the temporary directory among
        // them, are destroyed.
        QVERIFY(pool.wait_for_idle(5000));
    }
};

// Creates the application object the widgets need and runs the slots. The .moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ServerMonitorCardTest)
#include "test_server_monitor_card.moc"
