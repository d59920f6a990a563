// The quit signals as events of the event loop: each one arrives as
// quit_requested, an ignored one stays ignored, and the earlier handling
// comes back when the watcher goes.

#include "platform/quit_signals.h"

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <csignal>

using zorv::platform::QuitSignalWatcher;

namespace {

std::atomic<int> earlier_handler_calls {0};

void earlier_handler(int)
{
    earlier_handler_calls.fetch_add(1);
}

// Sets the handling of `number` for the scope and gives the old one back.
class ScopedHandler final
{
public:
    ScopedHandler(int number, void (*handler)(int))
        : number_(number)
        , previous_(std::signal(number, handler))
    { }
    ~ScopedHandler() { std::signal(number_, previous_); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

private:
    int number_;
    void (*previous_)(int);
};

}  // namespace

class TestQuitSignals final : public QObject
{
    Q_OBJECT
private slots:
    void signal_arrives_through_the_event_loop_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void signal_arrives_through_the_event_loop()
    {
        QFETCH(int, number);
        const ScopedHandler usual(number, SIG_DFL);
        QuitSignalWatcher watcher;
        QVERIFY(watcher.watched().contains(number));
        QSignalSpy spy(&watcher, &QuitSignalWatcher::quit_requested);
        QCOMPARE(std::raise(number), 0);
        // Not from inside the handler: only once the event loop runs.
        QCOMPARE(spy.size(), 0);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), number);
        // Two more arrive as two.
        QCOMPARE(std::raise(number), 0);
        QCOMPARE(std::raise(number), 0);
        QTRY_COMPARE(spy.size(), 3);
    }

    void ignored_signal_stays_ignored()
    {
        const ScopedHandler nohup(SIGHUP, SIG_IGN);
        const ScopedHandler usual(SIGTERM, SIG_DFL);
        QuitSignalWatcher watcher;
        QVERIFY(!watcher.watched().contains(SIGHUP));
        QVERIFY(watcher.watched().contains(SIGTERM));
        QSignalSpy spy(&watcher, &QuitSignalWatcher::quit_requested);
        QCOMPARE(std::raise(SIGHUP), 0);  // would end the test if it were not ignored
        QTest::qWait(50);
        QCOMPARE(spy.size(), 0);
    }

    void earlier_handling_comes_back()
    {
        const ScopedHandler earlier(SIGTERM, earlier_handler);
        earlier_handler_calls = 0;
        {
            QuitSignalWatcher watcher;
            QVERIFY(watcher.watched().contains(SIGTERM));
            // One watcher at a time: a second one takes nothing over.
            QuitSignalWatcher second;
            QVERIFY(second.watched().isEmpty());
            QSignalSpy spy(&watcher, &QuitSignalWatcher::quit_requested);
            QCOMPARE(std::raise(SIGTERM), 0);
            QVERIFY(spy.wait(5000));
            QCOMPARE(earlier_handler_calls.load(), 0);
        }
        QCOMPARE(std::raise(SIGTERM), 0);
        QCOMPARE(earlier_handler_calls.load(), 1);
        // With the first gone, a new watcher can take the signals again.
        QuitSignalWatcher again;
        QVERIFY(again.watched().contains(SIGTERM));
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "test_quit_signals.moc"
