/*
 * Tests a writer that takes states of a file as producers, runs them on a worker and lets the
 * newest state win. The tests steer the timing with semaphores instead of sleeps: a held producer
 * reports that it has started, newer states are queued behind it, and then the gate opens. That
 * order matters, since a flush before the gate opens would wait for a worker that is itself
 * waiting.
 */
#include "core/ordered_file_writer.h"
#include "test_env.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Producers that record which states the worker really wrote; the first
// can be held at a gate so that newer states pile up behind it.
struct Recorder
{
    // Guards the list below, which is filled on the worker thread.
    std::mutex mutex;
    std::vector<int> produced;
    QSemaphore started;
    QSemaphore gate;

    // The producer captures this, so it must not run once its Recorder is gone.
    OrderedFileWriter::Producer state(int n, bool held = false)
    {
        return [this, n, held] {
            if (held) {
                // Tells the test that the worker is inside this producer, then stops until the
                // test opens the gate.
                started.release();
                gate.acquire();
            }
            const std::lock_guard lock(mutex);
            produced.push_back(n);
            return QByteArray::number(n);
        };
    }
};

}  // namespace

class OrderedFileWriterTest final : public QObject
{
    Q_OBJECT
private slots:
    void newest_state_lands_last()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"state.json"_s);
        OrderedFileWriter writer(path);
        // With nothing to write, a flush succeeds at once.
        QVERIFY(writer.flush());  // nothing handed over yet
        Recorder recorder;
        writer.write(recorder.state(1, true));
        // Without this wait the worker might not have begun yet, and state 1 could be replaced by
        // a newer one as well.
        recorder.started.acquire();
        // While the first write is under way, three newer states arrive:
        // only the newest of them is written, after the first.
        writer.write(recorder.state(2));
        writer.write(recorder.state(3));
        writer.write(recorder.state(4));
        recorder.gate.release();
        QVERIFY(writer.flush());
        QCOMPARE(test::read_file(path), QByteArray("4"));
        // States 2 and 3 were dropped without their producers being called. After the flush the
        // worker is idle, so the list can be read without the lock.
        QCOMPARE(recorder.produced, (std::vector<int> {1, 4}));
        QCOMPARE(writer.writes_done(), quint64(2));
    }

    void refused_write_is_reported_and_the_next_one_recovers_data()
    {
        QTest::addColumn<bool>("folder_in_the_way");
        QTest::newRow("a folder where the file belongs") << true;
        QTest::newRow("the producer refuses") << false;
    }
    void refused_write_is_reported_and_the_next_one_recovers()
    {
        QFETCH(bool, folder_in_the_way);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"state.json"_s);
        QVERIFY(test::write_file(path, "old"));
        if (folder_in_the_way) {
            QVERIFY(QFile::remove(path));
            // A folder at the very path cannot be replaced by a file, so the write fails.
            QVERIFY(QDir().mkpath(path));
        }
        OrderedFileWriter writer(path);
        QSignalSpy written(&writer, &OrderedFileWriter::written);
        if (folder_in_the_way)
            writer.write_bytes("new");
        else
            writer.write([]() -> QByteArray { throw std::runtime_error("not this time"); });
        QVERIFY(!writer.flush());
        QVERIFY(!writer.last_error().isEmpty());
        if (!folder_in_the_way) {
            // The exception's text becomes the error. The folder case has no fixed text to compare
            // with.
            QCOMPARE(writer.last_error(), u"not this time"_s);
            QCOMPARE(test::read_file(path), QByteArray("old"));  // a refused write leaves the file
        }
        // wait() only counts signals that arrive while it runs, so the report has to come through
        // the event loop after flush() has returned.
        QVERIFY(written.wait(5000));
        QCOMPARE(written.at(0).at(0).toBool(), false);
        QCOMPARE(written.at(0).at(1).toString(), writer.last_error());

        if (folder_in_the_way)
            QVERIFY(QDir(path).removeRecursively());
        writer.write_bytes("again");
        QVERIFY(writer.flush());
        // A successful write clears the earlier error.
        QVERIFY(writer.last_error().isEmpty());
        QCOMPARE(test::read_file(path), QByteArray("again"));
        QTRY_COMPARE(written.size(), 2);
        QCOMPARE(written.at(1).at(0).toBool(), true);
    }

    void ending_the_writer_writes_the_state_still_waiting()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"state.json"_s);
        Recorder recorder;
        auto writer = std::make_unique<OrderedFileWriter>(path);
        writer->write(recorder.state(1, true));
        recorder.started.acquire();
        writer->write(recorder.state(2));
        // Opened before the writer ends, or its destructor would wait for a held producer.
        recorder.gate.release();
        writer.reset();  // as at quit: no flush asked for
        QCOMPARE(test::read_file(path), QByteArray("2"));
    }

    void flush_all_waits_for_every_writer()
    {
        QTemporaryDir dir;
        Recorder first;
        Recorder second;
        // Declared after the recorders, so the writers are destroyed first.
        OrderedFileWriter a(dir.filePath(u"a"_s));
        OrderedFileWriter b(dir.filePath(u"b"_s));
        a.write(first.state(1, true));
        b.write(second.state(2, true));
        first.started.acquire();
        second.started.acquire();
        // Both gates open before flush_all(), which blocks this thread and could not be followed
        // by a release.
        first.gate.release();
        second.gate.release();
        QVERIFY(OrderedFileWriter::flush_all());
        QCOMPARE(test::read_file(dir.filePath(u"a"_s)), QByteArray("1"));
        QCOMPARE(test::read_file(dir.filePath(u"b"_s)), QByteArray("2"));
    }
};

QTEST_GUILESS_MAIN(OrderedFileWriterTest)
#include "test_ordered_file_writer.moc"
