// Installer download: the updater fetches and checks a 100 MiB installer
// from a loopback server on its own thread, as the window does after a click
// on the update button. The table shows, per run, the time to a verified
// installer, the throughput, how much the process's resident memory grew
// (the installer must stream to disk, not sit in memory) and the GUI
// thread's longest stretch without an event-loop turn (the digest must not
// stall the window).
//
// Targets: memory growth under 16 MiB, longest GUI stretch under 16 ms.

#include "shell/update/app_updater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace {

constexpr qint64 BLOCK_BYTES = 1024 * 1024;
constexpr int BLOCKS = 100;
constexpr qint64 INSTALLER_BYTES = BLOCK_BYTES * BLOCKS;
constexpr qint64 SERVER_BACKLOG_BYTES = 4 * BLOCK_BYTES;
constexpr int RUNS = 3;

// Block i of the installer: one fixed random block with i written into its
// head, so the server never holds more than one block.
QByteArray installer_block(int index)
{
    static const QByteArray base = [] {
        QByteArray bytes(BLOCK_BYTES, Qt::Uninitialized);
        std::mt19937_64 random(20240805);
        for (qint64 i = 0; i + 8 <= bytes.size(); i += 8) {
            const quint64 value = random();
            std::memcpy(bytes.data() + i, &value, 8);
        }
        return bytes;
    }();
    QByteArray block = base;
    std::memcpy(block.data(), &index, sizeof index);
    return block;
}

QString installer_sha256()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int i = 0; i < BLOCKS; ++i)
        hash.addData(installer_block(i));
    return QString::fromLatin1(hash.result().toHex());
}

// Serves the installer to every connection, one at a time, writing ahead of
// the client by a few blocks only.
class InstallerServer final : public QThread
{
public:
    quint16 start_listening()
    {
        start();
        ready_.acquire();
        return port_;
    }
    void stop()
    {
        stopping_ = true;
        wait();
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        ready_.release();
        while (!stopping_) {
            if (!server.waitForNewConnection(100))
                continue;
            QTcpSocket* socket = server.nextPendingConnection();
            serve(socket);
            delete socket;
        }
    }

private:
    static void serve(QTcpSocket* socket)
    {
        QByteArray request;
        while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
            request += socket->readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(INSTALLER_BYTES) + "\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < BLOCKS && socket->state() == QAbstractSocket::ConnectedState; ++i) {
            socket->write(installer_block(i));
            while (socket->bytesToWrite() > SERVER_BACKLOG_BYTES && socket->waitForBytesWritten(5000)) { }
        }
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) { }
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(5000);
    }

    QSemaphore ready_;
    std::atomic<quint16> port_ {0};
    std::atomic<bool> stopping_ {false};
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 status_kib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak resident size afresh (Linux 4.0 and later).
void reset_peak_rss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct RunResult
{
    bool ok = false;
    QString error;
    double seconds = 0;
    double digest_ms = 0;  // from the last byte to the verified installer
    double rss_growth_mib = 0;
    double longest_gap_ms = 0;  // wall time between two ticks (includes time the system gave to others)
    double longest_busy_ms = 0;  // GUI thread's own processor time between two ticks
};

// Processor time the calling thread has used.
qint64 thread_cpu_ns()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

RunResult run_once(quint16 port, const QString& sha)
{
    zorv::AppUpdater updater;
    zorv::UpdateInfo info;
    info.version = QStringLiteral("9.9.9");
    info.installer_url = QStringLiteral("http://127.0.0.1:%1/ZORV_Setup_9.9.9.exe").arg(port);
    info.sha256 = sha;

    RunResult result;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last_byte_ns = 0;
    qint64 peak_rss_kib = 0;

    // A 1 ms tick: the longest gap between two ticks is the longest time the
    // GUI thread went without turning its event loop; the processor time it
    // used in that gap is how much of it was the thread's own work.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    qint64 last_tick_ns = 0;
    qint64 last_tick_cpu_ns = thread_cpu_ns();
    qint64 longest_ns = 0;
    qint64 longest_busy_ns = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = thread_cpu_ns();
        longest_ns = std::max(longest_ns, now - last_tick_ns);
        longest_busy_ns = std::max(longest_busy_ns, cpu - last_tick_cpu_ns);
        last_tick_ns = now;
        last_tick_cpu_ns = cpu;
        peak_rss_kib = std::max(peak_rss_kib, status_kib("VmRSS"));
    });
    QObject::connect(&updater, &zorv::AppUpdater::download_progress, [&](qint64 received, qint64) {
        if (received >= INSTALLER_BYTES && last_byte_ns == 0)
            last_byte_ns = clock.nsecsElapsed();
    });
    QString installer_path;
    QObject::connect(&updater, &zorv::AppUpdater::download_finished, [&](const QString& path) {
        result.ok = true;
        installer_path = path;
        loop.quit();
    });
    QObject::connect(&updater, &zorv::AppUpdater::download_failed, [&](const QString& error) {
        result.error = error;
        loop.quit();
    });

    QCoreApplication::processEvents();
    const qint64 baseline_kib = status_kib("VmRSS");
    reset_peak_rss();
    clock.start();
    tick.start();
    updater.download_update(info);
    loop.exec();
    tick.stop();
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    if (last_byte_ns > 0)
        result.digest_ms = double(clock.nsecsElapsed() - last_byte_ns) / 1e6;
    peak_rss_kib = std::max(peak_rss_kib, status_kib("VmHWM"));
    result.rss_growth_mib = double(peak_rss_kib - baseline_kib) / 1024.0;
    result.longest_gap_ms = double(longest_ns) / 1e6;
    result.longest_busy_ms = double(longest_busy_ns) / 1e6;
    // Outside the measured stretch: removing a large file costs the system a few ms.
    QFile::remove(installer_path);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", data.path().toUtf8());

    const QString sha = installer_sha256();
    InstallerServer server;
    const quint16 port = server.start_listening();

    std::printf("Installer download and digest check, %lld MiB from 127.0.0.1\n\n", INSTALLER_BYTES / BLOCK_BYTES);
    std::printf("| run | seconds | MiB/s | digest after last byte (ms) | memory growth (MiB) | longest GUI stretch, "
                "busy (ms) | longest GUI gap, wall (ms) |\n");
    std::printf("|----:|--------:|------:|----------------------------:|--------------------:|----------------------"
                "-------:|---------------------------:|\n");
    double worst_growth = 0;
    double worst_stretch = 0;
    bool all_ok = true;
    for (int run = 1; run <= RUNS; ++run) {
        const RunResult r = run_once(port, sha);
        if (!r.ok) {
            std::printf("| %d | failed: %s |\n", run, qPrintable(r.error));
            all_ok = false;
            continue;
        }
        std::printf("| %3d | %7.2f | %5.0f | %27.1f | %19.1f | %29.1f | %26.1f |\n", run, r.seconds,
            double(INSTALLER_BYTES) / (1024.0 * 1024.0) / r.seconds, r.digest_ms, r.rss_growth_mib, r.longest_busy_ms,
            r.longest_gap_ms);
        worst_growth = std::max(worst_growth, r.rss_growth_mib);
        worst_stretch = std::max(worst_stretch, r.longest_busy_ms);
    }
    server.stop();

    std::printf("\nTargets: memory growth under 16 MiB (worst %.1f: %s), longest busy GUI stretch under 16 ms "
                "(worst %.1f: %s). The wall gap also counts time the system gave to other processes.\n",
        worst_growth, worst_growth < 16 ? "met" : "missed", worst_stretch, worst_stretch < 16 ? "met" : "missed");
    return all_ok ? 0 : 1;
}
